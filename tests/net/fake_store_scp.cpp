// A storage peer for the sender's tests, for what DCMTK's storescp cannot
// be told to do: answer every C-STORE with a chosen status (--status C000),
// with an Error Comment beside it (--comment TEXT, sent as it is, line
// breaks and all), or take the request and never answer it (--silent).
// Each received SOP Instance UID is appended to --log, one line each.
//   fake-store-scp --port N --log FILE (--status HEX [--comment TEXT] | --silent)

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

class FakeScp : public DcmSCP {
 public:
  Uint16 status = 0;
  bool silent = false;
  std::string log, comment;

 protected:
  OFCondition handleIncomingCommand(T_DIMSE_Message* msg, const DcmPresentationContextInfo& info) override {
    if (msg->CommandField != DIMSE_C_STORE_RQ) return DcmSCP::handleIncomingCommand(msg, info);
    T_DIMSE_C_StoreRQ& req = msg->msg.CStoreRQ;
    DcmDataset* ds = nullptr;
    OFCondition c = receiveSTORERequest(req, info.presentationContextID, ds);
    delete ds;
    if (c.bad()) return c;
    std::ofstream(log, std::ios::app) << req.AffectedSOPInstanceUID << '\n';
    if (silent) {
      for (;;) ::pause();
    }
    if (comment.empty()) return sendSTOREResponse(info.presentationContextID, req, status);
    DcmDataset detail;
    detail.putAndInsertString(DCM_ErrorComment, comment.c_str());
    return sendSTOREResponse(info.presentationContextID, req.MessageID, req.AffectedSOPClassUID,
                             req.AffectedSOPInstanceUID, status, &detail);
  }
};

}  // namespace

int main(int argc, char** argv) {
  OFLog::configure(OFLogger::OFF_LOG_LEVEL);
  FakeScp scp;
  int port = 0;
  for (int i = 1; i + 1 < argc || (i < argc && std::string(argv[i]) == "--silent"); ++i) {
    const std::string a = argv[i];
    if (a == "--silent") scp.silent = true;
    else if (a == "--port") port = std::atoi(argv[++i]);
    else if (a == "--status") scp.status = static_cast<Uint16>(std::strtoul(argv[++i], nullptr, 16));
    else if (a == "--log") scp.log = argv[++i];
    else if (a == "--comment") scp.comment = argv[++i];
  }
  if (port <= 0 || scp.log.empty()) {
    std::cerr << "usage: fake-store-scp --port N --log FILE (--status HEX [--comment TEXT] | --silent)\n";
    return 2;
  }
  scp.setPort(static_cast<Uint16>(port));
  scp.setAETitle("FAKEPACS");
  OFList<OFString> syntaxes;
  syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
  syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
  for (const char* sop : {UID_DigitalXRayImageStorageForPresentation, UID_ComputedRadiographyImageStorage,
                          UID_VerificationSOPClass})
    scp.addPresentationContext(sop, syntaxes);
  const OFCondition c = scp.listen();
  if (c.bad()) {
    std::cerr << "fake-store-scp: " << c.text() << '\n';
    return 1;
  }
  return 0;
}
