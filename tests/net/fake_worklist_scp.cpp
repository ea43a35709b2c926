// A worklist peer for the query's tests, for what DCMTK's wlmscpfs cannot be
// told to do: answer a query with "pending" steps that never end
// (--forever, one every --every milliseconds, 0 by default), or end it at
// once with a chosen status and Error Comment (--status HEX --comment TEXT).
// Each query received appends a line to --log.
//   fake-worklist-scp --port N --log FILE (--forever [--every MS] | --status HEX [--comment TEXT])

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scp.h>
#include <dcmtk/oflog/oflog.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

class FakeWorklistScp : public DcmSCP {
 public:
  bool forever = false;
  int every_ms = 0;
  Uint16 status = 0;
  std::string comment, log;

 protected:
  OFCondition handleIncomingCommand(T_DIMSE_Message* msg, const DcmPresentationContextInfo& info) override {
    if (msg->CommandField != DIMSE_C_FIND_RQ) return DcmSCP::handleIncomingCommand(msg, info);
    T_DIMSE_C_FindRQ& req = msg->msg.CFindRQ;
    DcmDataset* keys = nullptr;
    OFCondition c = receiveFINDRequest(req, info.presentationContextID, keys);
    delete keys;
    if (c.bad()) return c;
    std::ofstream(log, std::ios::app) << "query\n";
    if (!forever) {
      DcmDataset detail;
      if (!comment.empty()) detail.putAndInsertString(DCM_ErrorComment, comment.c_str());
      return sendFINDResponse(info.presentationContextID, req.MessageID, req.AffectedSOPClassUID, nullptr, status,
                              comment.empty() ? nullptr : &detail);
    }
    // Until the requester goes away: its cancel is not read, as a peer in
    // a loop would not read it either.
    for (unsigned long n = 1;; ++n) {
      DcmDataset step;
      step.putAndInsertString(DCM_PatientName, "Endless^Rex");
      step.putAndInsertString(DCM_AccessionNumber, ("A" + std::to_string(n)).c_str());
      DcmItem* sps = nullptr;
      step.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, sps);
      if (sps) sps->putAndInsertString(DCM_Modality, "DX");
      c = sendFINDResponse(info.presentationContextID, req.MessageID, req.AffectedSOPClassUID, &step,
                           STATUS_FIND_Pending_MatchesAreContinuing);
      if (c.bad()) return c;
      if (every_ms > 0) ::usleep(static_cast<useconds_t>(every_ms) * 1000);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  OFLog::configure(OFLogger::OFF_LOG_LEVEL);
  FakeWorklistScp scp;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--forever") scp.forever = true;
    else if (a == "--port" && has_value) port = std::atoi(argv[++i]);
    else if (a == "--every" && has_value) scp.every_ms = std::atoi(argv[++i]);
    else if (a == "--status" && has_value) scp.status = static_cast<Uint16>(std::strtoul(argv[++i], nullptr, 16));
    else if (a == "--comment" && has_value) scp.comment = argv[++i];
    else if (a == "--log" && has_value) scp.log = argv[++i];
    else port = 0, i = argc;
  }
  if (port <= 0 || scp.log.empty()) {
    std::cerr << "usage: fake-worklist-scp --port N --log FILE (--forever [--every MS] | --status HEX [--comment "
                 "TEXT])\n";
    return 2;
  }
  scp.setPort(static_cast<Uint16>(port));
  scp.setAETitle("FAKEWL");
  OFList<OFString> syntaxes;
  syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
  syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
  for (const char* sop : {UID_FINDModalityWorklistInformationModel, UID_VerificationSOPClass})
    scp.addPresentationContext(sop, syntaxes);
  const OFCondition c = scp.listen();
  if (c.bad()) {
    std::cerr << "fake-worklist-scp: " << c.text() << '\n';
    return 1;
  }
  return 0;
}
