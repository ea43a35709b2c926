/*
 * Talks DICOM through DCMTK as the calling side: an echo tests a peer, a store association sends
 * image files, and a query fetches worklist steps. These operations open their connection through
 * associate(), which checks the settings, sets up the network, TLS and presentation contexts, and
 * leaves the association in a Link that aborts it on destruction unless it was released. Storing
 * has an order: read_instance() describes the files, open() proposes contexts for those
 * descriptions, store() sends one file at a time, release() ends it. Failures come back as values
 * with a sentence for the operator, sorted by DCMTK's condition codes or the peer's status.
 */
#include "net/dicom.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/oflog/oflog.h>
#ifdef WITH_OPENSSL
#include <dcmtk/dcmtls/tlslayer.h>
#endif

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "net/peer_text.h"

namespace orvexa::net {

namespace fs = std::filesystem;

namespace {

// DCMTK keeps its codecs in a process-wide list, so one registration serves later associations
// too, and call_once makes repeated or concurrent calls harmless. store() depends on it: without
// these decoders chooseRepresentation() could not turn a JPEG, JPEG-LS or RLE file into an
// uncompressed one.
void init_codecs() {
  static std::once_flag once;
  std::call_once(once, [] {
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::registerCodecs();
  });
}

// The peer as the messages name it, for example "ARCHIVE" at pacs:104, with the quotes around the
// AE title.
std::string where(const Endpoint& to) {
  return "\"" + to.peer.ae_title + "\" at " + to.peer.host + ":" + std::to_string(to.peer.port);
}

// DCMTK's text of a condition on one line (its lines joined by ";"). It may
// quote what the peer sent, so it is cleaned like any text of a peer.
std::string flat(const OFCondition& c) {
  std::string t = c.text();
  for (char& ch : t)
    if (ch == '\n' || ch == '\r') ch = ';';
  return peer_text(t);
}

// Condition codes are unique just within one DCMTK module, so the module is compared along with
// the code.
bool is_dcmnet(const OFCondition& c, unsigned short code) { return c.module() == OFM_dcmnet && c.code() == code; }

// What a TCP connection to the peer ends with: 0 when it connects, else the
// socket's error code (ETIMEDOUT when nothing answered within the time).
int try_connect(const Endpoint& to) {
  // AF_UNSPEC accepts IPv4 and IPv6 alike; of the addresses found, the first is the one tried.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(to.peer.port);
  if (::getaddrinfo(to.peer.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return EHOSTUNREACH;
  // Stays as the answer when no socket can be created, as for a name that does not resolve above.
  int err = EHOSTUNREACH;
  // Non-blocking, so that connect() returns at once with EINPROGRESS and poll() below can bound
  // the wait. A blocking connect() would last as long as the system's own time-out.
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
  if (fd >= 0) {
    if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
      err = 0;
    } else if (errno != EINPROGRESS) {
      err = errno;
    } else {
      pollfd p{fd, POLLOUT, 0};
      // poll() counts in milliseconds: a connect_s of 5 waits up to 5000.
      const int r = ::poll(&p, 1, to.timeouts.connect_s * 1000);
      socklen_t len = sizeof err;
      // A socket becomes writable when the connection is made and also when it fails, so poll()
      // alone does not tell which. SO_ERROR does, and writes its answer into err: 0 for a
      // connection, else the error code. errno counts here just when poll() or getsockopt() itself
      // failed.
      if (r == 0) err = ETIMEDOUT;
      else if (r < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return err;
}

// What a failed association request means. DCMTK words its failures for
// people, with the system's error texts inside, and those are translated
// under the operator's locale (a Qt program sets it from LANG): only the
// condition codes are read here, never the words. For a TCP connection
// that could not be made DCMTK keeps the socket's error code nowhere but in
// its text, so the socket is asked again: one more connection attempt, only
// after a failure, and none when the first one used up the whole
// connection time (that was a time-out).
Outcome connection_fault(const Endpoint& to, const OFCondition& c, std::chrono::steady_clock::duration took) {
  const std::string t = flat(c);
  const std::string at = to.peer.host + ":" + std::to_string(to.peer.port);
  // Built ahead of the switch because both the condition codes and the second connection attempt
  // can lead to these two results.
  const Outcome timed_out{Fault::timed_out, "Timed out: " + where(to) + " did not answer in time [" + t + "]"};
  const Outcome closed{Fault::dropped, "The connection to " + where(to) + " was closed by the peer [" + t + "]"};
  if (c.module() == OFM_dcmnet) {
    switch (c.code()) {
      case DULC_UNKNOWNHOST:
        return {Fault::unknown_host, "Unknown host: the name " + to.peer.host + " cannot be resolved [" + t + "]"};
      case DULC_READTIMEOUT:
        return timed_out;
      case DULC_TLSERROR:
        return {Fault::tls, "The secure connection to " + where(to) + " failed [" + t + "]"};
      case DULC_PEERABORTEDASSOCIATION:
      case DULC_NETWORKCLOSED:
      case DULC_TCPIOERROR:
        return closed;
      // Something accepted the connection but sent bytes that are not the expected DICOM units, as
      // another kind of server on that port would.
      case DULC_UNRECOGNIZEDPDUTYPE:
      case DULC_ILLEGALPDU:
      case DULC_ILLEGALPDULENGTH:
      case DULC_UNEXPECTEDPDU:
      case DULC_UNSUPPORTEDPEERPROTOCOL:
        return {Fault::dropped, "No association with " + where(to) + ": what answers at " + at +
                                    " does not speak DICOM as expected [" + t + "]"};
      case DULC_TCPINITERROR: {
        // With a connect_s of 10, a request that failed after 10.2 s is reported as timed out
        // straight away; one that failed after 0.1 s goes on to try_connect(). This keeps the
        // operator from waiting the full time twice.
        if (took >= std::chrono::seconds(to.timeouts.connect_s)) return timed_out;
        switch (const int err = try_connect(to)) {
          case ECONNREFUSED:
            return {Fault::refused, "Connection refused: nothing accepts DICOM connections at " + at +
                                        " (is the peer running, is the port right?)"};
          case ETIMEDOUT:
            return timed_out;
          case EHOSTUNREACH:
          case ENETUNREACH:
          case EHOSTDOWN:
          case ENETDOWN:
            return {Fault::unreachable, "No route to " + at + ": the network does not reach the peer [" + t + "]"};
          case 0:  // it connects now: the first connection was taken and dropped
            return closed;
          default:
            return {Fault::dropped, "No connection to " + where(to) + " (error " + std::to_string(err) + ") [" + t +
                                        "]"};
        }
      }
      default:
        break;
    }
  }
  // Reached by dcmnet codes without a case above and by conditions from other DCMTK modules.
  return {Fault::dropped, "No association with " + where(to) + " [" + t + "]"};
}

// The network and association, dropped in the right order.
struct Link {
  T_ASC_Network* net = nullptr;
  T_ASC_Association* assoc = nullptr;
  T_ASC_Parameters* params = nullptr;  // owned by assoc once requested
  // Makes early returns in the callers sound: an association still open is aborted and its memory
  // freed. After close(true) the pointers are null and this does nothing.
  ~Link() { close(false); }
  // Goes from the inside out: the association first, then parameters that no association took
  // over, then the network they ran on. Each pointer is null afterwards, so calling it again does
  // no harm and the link can be used for a new association.
  void close(bool orderly) {
    if (assoc) {
      if (orderly) {
        // A release is a handshake that the peer has to answer; if that fails, the abort ends the
        // association without its consent.
        if (ASC_releaseAssociation(assoc).bad()) ASC_abortAssociation(assoc);
      } else {
        ASC_abortAssociation(assoc);
      }
      ASC_dropSCPAssociation(assoc);
      ASC_destroyAssociation(&assoc);
      assoc = nullptr;
      params = nullptr;
    }
    // Still set when setup failed before an association existed to own them, for example when the
    // contexts could not be added.
    if (params) {
      ASC_destroyAssociationParameters(&params);
      params = nullptr;
    }
    if (net) ASC_dropNetwork(&net);
    net = nullptr;
  }
};

// Proposed in this order, explicit before implicit. store() recognises the same two syntaxes as
// its uncompressed fallback, so a change here needs one there.
const char* kUncompressed[] = {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};

// Sets up the network and asks for an association with the contexts that
// `contexts` adds; on success `link` holds the open association.
template <class AddContexts>
Outcome associate(const Endpoint& to, Link& link, AddContexts contexts) {
  // These checks come before anything is allocated or sent, so a bad setting is reported as a
  // local fault and the peer sees no traffic.
  if (!to.peer.configured()) return {Fault::local, "No peer is set up (no host name)"};
  if (auto why = ae_title_problem(to.our_ae); !why.empty()) return {Fault::local, "Our AE title: " + why};
  if (auto why = ae_title_problem(to.peer.ae_title); !why.empty()) return {Fault::local, "The peer's AE title: " + why};
  // The dcm... settings are DCMTK globals, not properties of this association. They are set again
  // ahead of each request because another endpoint may have left different times in them.
  dcmConnectionTimeout.set(to.timeouts.connect_s);
  dcmSocketSendTimeout.set(to.timeouts.dimse_s);
  dcmSocketReceiveTimeout.set(to.timeouts.dimse_s);
  // Switches off reverse name lookups of the peer's address, which can stall for a long time where
  // DNS does not answer.
  dcmDisableGethostbyaddr.set(OFTrue);
  // Port 0 because a requestor does not listen.
  OFCondition c = ASC_initializeNetwork(NET_REQUESTOR, 0, to.timeouts.acse_s, &link.net);
  if (c.bad()) return {Fault::local, "The network cannot be set up [" + flat(c) + "]"};
  if (to.tls.enabled) {
#ifdef WITH_OPENSSL
    auto* tls = new DcmTLSTransportLayer(NET_REQUESTOR, nullptr, OFTrue);
    // Until ASC_setTransportLayer() succeeds the layer belongs to this function, so a failure has
    // to delete it before returning.
    auto tls_fail = [&](const std::string& what, const OFCondition& cond) {
      delete tls;
      return Outcome{Fault::tls, what + " [" + flat(cond) + "]"};
    };
    // The profile decides which cipher suites are eligible, so it is set before they are
    // activated.
    if ((c = tls->setTLSProfile(TSP_Profile_BCP195)).bad()) return tls_fail("TLS profile", c);
    if ((c = tls->activateCipherSuites()).bad()) return tls_fail("TLS cipher suites", c);
    if ((c = tls->addTrustedCertificateFile(to.tls.trusted.c_str(), DCF_Filetype_PEM)).bad())
      return tls_fail("The trusted certificate " + to.tls.trusted + " cannot be read", c);
    if ((c = tls->setPrivateKeyFile(to.tls.private_key.c_str(), DCF_Filetype_PEM)).bad())
      return tls_fail("Our private key " + to.tls.private_key + " cannot be read", c);
    if ((c = tls->setCertificateFile(to.tls.certificate.c_str(), DCF_Filetype_PEM)).bad())
      return tls_fail("Our certificate " + to.tls.certificate + " cannot be read", c);
    // Needs both files loaded. Checked here, a mismatched pair gets a clear local message in place
    // of a failed handshake with the peer.
    if (!tls->checkPrivateKeyMatchesCertificate()) {
      delete tls;
      return {Fault::tls, "Our private key does not belong to our certificate"};
    }
    // The peer has to present a certificate that verifies against the trusted file loaded above;
    // otherwise the handshake fails and no association is made.
    tls->setCertificateVerification(DCV_requireCertificate);
    // The final 1 hands ownership to the network: from here ASC_dropNetwork() frees the layer, and
    // deleting it here as well would free it twice.
    if ((c = ASC_setTransportLayer(link.net, tls, 1)).bad()) return tls_fail("The secure layer", c);
#else
    return {Fault::tls, "This build of DCMTK has no TLS"};
#endif
  }
  if ((c = ASC_createAssociationParameters(&link.params, ASC_DEFAULTMAXPDU)).bad())
    return {Fault::local, "Association parameters [" + flat(c) + "]"};
  ASC_setAPTitles(link.params, to.our_ae.c_str(), to.peer.ae_title.c_str(), nullptr);
  ASC_setTransportLayerType(link.params, to.tls.enabled ? OFTrue : OFFalse);
  const std::string address = to.peer.host + ":" + std::to_string(to.peer.port);
  ASC_setPresentationAddresses(link.params, "localhost", address.c_str());
  // The contexts travel inside the association request, so the caller's function has to add them
  // before it is sent.
  if ((c = contexts(link.params)).bad()) return {Fault::local, "Presentation contexts [" + flat(c) + "]"};
  // Taken right before the request so that the TLS setup does not count towards the time that
  // connection_fault() compares with connect_s.
  const auto asked = std::chrono::steady_clock::now();
  c = ASC_requestAssociation(link.net, link.params, &link.assoc);
  // The association can exist even when the request failed, as after a rejection. It then frees
  // the parameters itself, and a pointer kept in the link would have them freed a second time.
  if (link.assoc) link.params = nullptr;  // now the association's
  if (c.bad()) {
    // A rejection is an answer from the peer with its own reasons, which are read from the
    // association; it is therefore handled before the faults of the connection.
    if (c == DUL_ASSOCIATIONREJECTED) {
      T_ASC_RejectParameters rej;
      ASC_getRejectParameters(link.assoc->params, &rej);
      OFString why;
      ASC_printRejectParameters(why, &rej);
      std::string w = why.c_str();
      for (char& ch : w)
        if (ch == '\n') ch = ';';
      return {Fault::rejected, "Association rejected by " + where(to) + ": " + w};
    }
    return connection_fault(to, c, std::chrono::steady_clock::now() - asked);
  }
  // A peer may accept the association and still turn down the contexts one by one, which leaves
  // nothing to send on. The association is open at this return; the caller's Link closes it.
  if (ASC_countAcceptedPresentationContexts(link.assoc->params) == 0)
    return {Fault::not_supported, where(to) + " accepted none of the proposed presentation contexts"};
  return {};
}

// A DIMSE failure after the association was open.
Outcome message_fault(const Endpoint& to, const OFCondition& c) {
  const std::string t = flat(c);
  // Two codes mean silence: the first when no message started within the wait, the second when the
  // network layer's read ran out of time.
  if (is_dcmnet(c, DIMSEC_NODATAAVAILABLE) || is_dcmnet(c, DULC_READTIMEOUT))
    return {Fault::timed_out, "Timed out: " + where(to) + " did not answer within " +
                                  std::to_string(to.timeouts.dimse_s) + " s [" + t + "]"};
  return {Fault::dropped, "The association with " + where(to) + " ended while in use [" + t + "]"};
}

// The mask keeps the result to four digits, which fit the buffer with room to spare: 0xA700 gives
// "A700", 0 gives "0000".
std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFFu);
  return b;
}

// What the peer adds to a status in its Error Comment, ready to follow our
// words; empty when it says nothing.
std::string peer_comment(DcmItem* detail) {
  // The detail data set is optional in a response, so null is an ordinary input here.
  OFString comment;
  if (!detail || detail->findAndGetOFStringArray(DCM_ErrorComment, comment).bad() || comment.empty()) return {};
  return "; the peer says: " + peer_text(comment.c_str());
}

}  // namespace

// The logger is process-wide, so this silences DCMTK everywhere in the program. Failures still
// reach the caller through the returned outcomes.
void quiet_dicom_log() { OFLog::configure(OFLogger::OFF_LOG_LEVEL); }

// Both endpoints share our AE title, the TLS settings and the time limits, and differ in the peer.
// The braces fill Endpoint by position, so reordering its members would break these two lines.
Endpoint pacs_endpoint(const NetworkSettings& s) { return {s.our_ae, s.pacs, s.tls, s.timeouts}; }
Endpoint worklist_endpoint(const NetworkSettings& s) { return {s.our_ae, s.worklist, s.tls, s.timeouts}; }

// Succeeds just when the peer accepts the verification context, answers in time and reports
// success. On the failure paths the Link's destructor aborts the association; success releases it
// in an orderly way.
Outcome echo(const Endpoint& to) {
  Link link;
  Outcome o = associate(to, link, [](T_ASC_Parameters* p) {
    return ASC_addPresentationContext(p, 1, UID_VerificationSOPClass, kUncompressed, 2);
  });
  if (!o.ok()) return o;
  DIC_US status = 0;
  DcmDataset* detail = nullptr;
  OFCondition c = DIMSE_echoUser(link.assoc, link.assoc->nextMsgID++, DIMSE_NONBLOCKING, to.timeouts.dimse_s,
                                 &status, &detail);
  // Not used for the message, and freed before the checks so that none of the returns below leaks
  // it.
  delete detail;
  if (c.bad()) return message_fault(to, c);
  if (status != STATUS_Success)
    return {Fault::failure_status, where(to) + " answered the echo with status " + hex4(status) + " (" +
                                       DU_cechoStatusString(status) + ")"};
  link.close(true);
  return {Fault::none, "Connected: " + where(to) + " answered the echo"};
}

// Collects what the context choice and the store request need: the two UIDs that identify the
// image and the transfer syntax it is stored in. A file lacking either UID is turned away here,
// before any association is opened for it.
Result<Instance> read_instance(const fs::path& file) {
  DcmFileFormat ff;
  // Large values (the pixel data) are left on disk.
  OFCondition c = ff.loadFile(OFFilename(file.c_str()), EXS_Unknown, EGL_noChange, 4096);
  if (c.bad()) {
    return Status::failure("not a DICOM file (" + flat(c) + ")", Fault::local);
  }
  Instance inst;
  OFString v;
  DcmDataset* ds = ff.getDataset();
  if (ds->findAndGetOFString(DCM_SOPClassUID, v).bad() || v.empty()) {
    return Status::failure("a DICOM file without SOP Class UID: nothing can store it", Fault::local);
  }
  inst.sop_class = v.c_str();
  if (ds->findAndGetOFString(DCM_SOPInstanceUID, v).bad() || v.empty()) {
    return Status::failure("a DICOM file without SOP Instance UID: nothing can store it", Fault::local);
  }
  inst.sop_instance = v.c_str();
  // The syntax the data set was read in, hence that of the file. store() compares it with the
  // accepted syntaxes to decide whether the file can go out unchanged.
  const DcmXfer x(ds->getOriginalXfer());
  inst.transfer_syntax = x.getXferID();
  inst.compressed = x.isEncapsulated();
  return inst;
}

// Holds the DCMTK types behind a pointer. The endpoint is a copy, so store() can still name the
// peer and use its time limits when the caller's object is gone.
struct StoreAssociation::Impl {
  Link link;
  Endpoint to;
};

StoreAssociation::StoreAssociation() : impl_(std::make_unique<Impl>()) {}
// Defaulted at a place where Impl is complete, as unique_ptr requires. Destroying Impl runs the
// Link's destructor, which aborts an association that is still open.
StoreAssociation::~StoreAssociation() = default;
// Also turns false after a store() whose exchange failed, which tells a caller to open again
// before the next file.
bool StoreAssociation::is_open() const { return impl_->link.assoc != nullptr; }

namespace {
// (abstract syntax, transfer syntax or "" for the uncompressed ones), in first-use order.
std::vector<std::pair<std::string, std::string>> context_list(const std::vector<Instance>& instances) {
  // The vector keeps the order and the set drops repeats. Two JPEG files and one uncompressed file
  // of the same class give two entries: the class with "" and the class with the JPEG syntax.
  std::vector<std::pair<std::string, std::string>> out;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& i : instances) {
    // Added even when the class has just compressed files, so that store() can fall back to
    // decompressing if the peer declines the compressed syntax.
    if (seen.insert({i.sop_class, ""}).second) out.push_back({i.sop_class, ""});
    if (i.compressed && seen.insert({i.sop_class, i.transfer_syntax}).second)
      out.push_back({i.sop_class, i.transfer_syntax});
  }
  return out;
}
}  // namespace

// Counts with the same list that open() proposes, so a caller can split a batch that would exceed
// kMaxContexts.
std::size_t StoreAssociation::contexts_needed(const std::vector<Instance>& instances) {
  return context_list(instances).size();
}

Outcome StoreAssociation::open(const Endpoint& to, const std::vector<Instance>& instances) {
  init_codecs();
  // Ends any earlier association first; otherwise associate() would overwrite its pointers and
  // leak it.
  impl_->link.close(false);
  impl_->to = to;
  const auto list = context_list(instances);
  if (list.size() > kMaxContexts) return {Fault::local, "Too many kinds of images for one association"};
  Outcome o = associate(to, impl_->link, [&](T_ASC_Parameters* p) -> OFCondition {
    // Context IDs have to be odd, so three entries get 1, 3 and 5. store() searches by the same
    // steps.
    T_ASC_PresentationContextID id = 1;
    for (const auto& [abstract, syntax] : list) {
      const char* one[] = {syntax.c_str()};
      OFCondition c = syntax.empty() ? ASC_addPresentationContext(p, id, abstract.c_str(), kUncompressed, 2)
                                     : ASC_addPresentationContext(p, id, abstract.c_str(), one, 1);
      if (c.bad()) return c;
      id = static_cast<T_ASC_PresentationContextID>(id + 2);
    }
    return OFCondition(EC_Normal);
  });
  // associate() can fail with the association open, for example when no context was accepted.
  // Closing it keeps is_open() in line with the result.
  if (!o.ok()) impl_->link.close(false);
  return o;
}

void StoreAssociation::release() { impl_->link.close(true); }

// Picks an accepted context, converts the file if that context needs it, sends it and sorts the
// answer. "again" covers a lost or missing association and a peer out of resources; "refused"
// covers files that cannot be read or converted, lack a context or were turned down by the peer.
StoreReply StoreAssociation::store(const fs::path& file, const Instance& inst) {
  T_ASC_Association* assoc = impl_->link.assoc;
  const Endpoint& to = impl_->to;
  if (!assoc) return {StoreReply::again, 0, "No association"};
  // The context for the file as it is, else an uncompressed one.
  T_ASC_PresentationContextID pc = 0;
  std::string send_as;
  {
    T_ASC_PresentationContext ctx;
    // Stops below 255 because the ID is one byte wide: 255 + 2 would wrap to 1 and the loop would
    // not end.
    for (T_ASC_PresentationContextID id = 1; id < 255; id = static_cast<T_ASC_PresentationContextID>(id + 2)) {
      if (ASC_findAcceptedPresentationContext(assoc->params, id, &ctx).bad()) continue;
      if (ctx.resultReason != ASC_P_ACCEPTANCE || inst.sop_class != ctx.abstractSyntax) continue;
      const std::string ts = ctx.acceptedTransferSyntax;
      // An exact match needs no conversion and ends the search, replacing any fallback found
      // earlier.
      if (ts == inst.transfer_syntax) {
        pc = id;
        send_as = ts;
        break;
      }
      // Remembers the first uncompressed context but keeps looking. For a JPEG file with context 1
      // uncompressed and context 3 JPEG, pc becomes 1 and then 3; had the peer declined context 3,
      // it would stay 1 and the file would be decompressed.
      if (!pc && (ts == UID_LittleEndianExplicitTransferSyntax || ts == UID_LittleEndianImplicitTransferSyntax)) {
        pc = id;
        send_as = ts;
      }
    }
  }
  if (!pc)
    return {StoreReply::refused, 0,
            where(to) + " accepts no presentation context for this kind of image (SOP class " + inst.sop_class +
                ", transfer syntax " + inst.transfer_syntax + ")"};
  // A file already in the accepted syntax is streamed from disk as it is
  // (no parsing, no encoding); any other is read and converted.
  DcmFileFormat ff;
  // Stays null when the file goes out as it is. DIMSE_storeUser() below gets either the file name
  // or this data set, and ff has to live until that call is over because it owns the data set.
  DcmDataset* ds = nullptr;
  OFCondition c;
  if (send_as != inst.transfer_syntax) {
    c = ff.loadFile(OFFilename(file.c_str()), EXS_Unknown, EGL_noChange, 4096);
    if (c.bad()) return {StoreReply::refused, 0, "not a DICOM file (" + flat(c) + ")"};
    ds = ff.getDataset();
    const DcmXfer target(send_as.c_str());
    // The first call decompresses with the codecs registered by open(); the second confirms that
    // the whole data set can be written in the target syntax. Both are checked before anything is
    // sent, so the association stays usable for the next file.
    if (ds->chooseRepresentation(target.getXfer(), nullptr).bad() || !ds->canWriteXfer(target.getXfer()))
      return {StoreReply::refused, 0,
              where(to) + " takes this image only uncompressed, and it cannot be decompressed (transfer syntax " +
                  inst.transfer_syntax + ")"};
  }
  T_DIMSE_C_StoreRQ req{};
  req.MessageID = assoc->nextMsgID++;
  // The request has fixed-size fields; strlcpy cuts at their size and terminates the text.
  OFStandard::strlcpy(req.AffectedSOPClassUID, inst.sop_class.c_str(), sizeof req.AffectedSOPClassUID);
  OFStandard::strlcpy(req.AffectedSOPInstanceUID, inst.sop_instance.c_str(), sizeof req.AffectedSOPInstanceUID);
  req.DataSetType = DIMSE_DATASET_PRESENT;
  req.Priority = DIMSE_PRIORITY_MEDIUM;
  T_DIMSE_C_StoreRSP rsp{};
  DcmDataset* detail = nullptr;
  c = DIMSE_storeUser(assoc, pc, &req, ds ? nullptr : file.c_str(), ds, nullptr, nullptr, DIMSE_NONBLOCKING,
                      to.timeouts.dimse_s, &rsp, &detail);
  // Copied out first, since the comment lives inside the detail that is deleted next.
  const std::string detail_text = peer_comment(detail);
  delete detail;
  if (c.bad()) {
    // After a broken exchange the association cannot be relied on for another message. Closing it
    // makes the next store() answer "No association" at once instead of waiting for the time limit
    // again.
    impl_->link.close(false);
    return {StoreReply::again, 0, message_fault(to, c).text};
  }
  const unsigned st = rsp.DimseStatus;
  const std::string words = "status " + hex4(st) + " (" + DU_cstoreStatusString(static_cast<Uint16>(st)) + ")" +
                            detail_text;
  // Statuses from B000 to BFFF are warnings about an image the peer did keep: 0xB007 & 0xF000 is
  // 0xB000, so it counts as stored, and the words carry the warning.
  if (st == STATUS_Success || (st & 0xF000) == 0xB000) return {StoreReply::stored, st, words};
  // Out of resources is the peer's passing trouble: the file waits.
  if ((st & 0xFF00) == 0xA700) return {StoreReply::again, st, where(to) + " is out of resources: " + words};
  return {StoreReply::refused, st, where(to) + " refused the image: " + words};
}

// Makes a value fit one tab-separated column of one line. The backslash is doubled so that an
// escape can be told from the same characters in the data: a tab becomes \t, a backslash followed
// by t becomes \\t, and byte 01 becomes \x01.
std::string one_field(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    // Compared as unsigned: where char is signed, the UTF-8 bytes from 0x80 up are negative and
    // would pass for control characters.
    const auto u = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02X", u);
          out += b;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// Takes exactly eight digits in the order year, month, day. The digits are checked first, so
// number() can convert without any error handling.
bool is_calendar_date(std::string_view text) {
  if (text.size() != 8) return false;
  for (const char ch : text)
    if (ch < '0' || ch > '9') return false;
  auto number = [&](std::size_t from, std::size_t n) {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const std::chrono::year_month_day day{std::chrono::year(number(0, 4)),
                                        std::chrono::month(static_cast<unsigned>(number(4, 2))),
                                        std::chrono::day(static_cast<unsigned>(number(6, 2)))};
  // Rejects dates the calendar lacks: 20240229 passes, while 20230229 and 20241301 do not.
  return day.ok();
}

// Gives nine columns in a fixed order. An empty value still gets its tab, so the columns after it
// do not shift.
std::string worklist_line(const WorklistItem& w) {
  std::string line = one_field(w.accession);
  for (const std::string* v : {&w.patient_id, &w.patient_name, &w.species, &w.breed, &w.responsible_person,
                               &w.requested_procedure, &w.step_id, &w.study_uid})
    line += '\t' + one_field(*v);
  return line;
}

namespace {

WorklistItem worklist_item(DcmDataset& ds) {
  // Has to come before the reads: it converts the texts in place from the character set the data
  // set declares, and the values copied below are then UTF-8.
  ds.convertToUTF8();
  // A missing element or a null item gives an empty string, so an incomplete answer still becomes
  // an item.
  auto get = [](DcmItem* item, const DcmTagKey& k) {
    OFString v;
    if (item) item->findAndGetOFStringArray(k, v);
    return std::string(v.c_str());
  };
  WorklistItem w;
  w.patient_name = get(&ds, DCM_PatientName);
  w.patient_id = get(&ds, DCM_PatientID);
  w.birth_date = get(&ds, DCM_PatientBirthDate);
  w.sex = get(&ds, DCM_PatientSex);
  w.species = get(&ds, DCM_PatientSpeciesDescription);
  w.breed = get(&ds, DCM_PatientBreedDescription);
  w.responsible_person = get(&ds, DCM_ResponsiblePerson);
  w.accession = get(&ds, DCM_AccessionNumber);
  w.study_uid = get(&ds, DCM_StudyInstanceUID);
  w.referring_physician = get(&ds, DCM_ReferringPhysicianName);
  w.requested_procedure_id = get(&ds, DCM_RequestedProcedureID);
  w.requested_procedure = get(&ds, DCM_RequestedProcedureDescription);
  DcmItem* step = nullptr;
  // Takes the first item of the sequence. Without one, step is null and the step fields below come
  // out empty.
  ds.findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0);
  w.step_id = get(step, DCM_ScheduledProcedureStepID);
  w.step_description = get(step, DCM_ScheduledProcedureStepDescription);
  w.step_date = get(step, DCM_ScheduledProcedureStepStartDate);
  w.step_time = get(step, DCM_ScheduledProcedureStepStartTime);
  w.modality = get(step, DCM_Modality);
  w.station_ae = get(step, DCM_ScheduledStationAETitle);
  w.station_name = get(step, DCM_ScheduledStationName);
  return w;
}

}  // namespace

// Sends one query and collects the pending answers until a final status arrives. The caller's list
// is emptied at the start and filled just before the successful return, so a failure leaves no
// partial worklist behind.
Outcome find_worklist(const Endpoint& at, const WorklistQuery& q, std::vector<WorklistItem>& items) {
  items.clear();
  Link link;
  Outcome o = associate(at, link, [](T_ASC_Parameters* p) {
    return ASC_addPresentationContext(p, 1, UID_FINDModalityWorklistInformationModel, kUncompressed, 2);
  });
  if (!o.ok()) return o;
  DcmDataset keys;
  // An element sent empty asks the peer to return its value without filtering on it. A field that
  // worklist_item() reads should be requested here or in the step sequence below.
  for (const DcmTagKey& k : {DCM_PatientName, DCM_PatientID, DCM_PatientBirthDate, DCM_PatientSex,
                             DCM_PatientSpeciesDescription, DCM_PatientBreedDescription, DCM_ResponsiblePerson,
                             DCM_AccessionNumber, DCM_StudyInstanceUID, DCM_ReferringPhysicianName,
                             DCM_RequestedProcedureID, DCM_RequestedProcedureDescription})
    keys.insertEmptyElement(k);
  DcmItem* sps = nullptr;
  keys.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, sps);
  if (!sps) return {Fault::local, "The query cannot be built"};
  sps->putAndInsertString(DCM_Modality, q.modality.c_str());
  sps->putAndInsertString(DCM_ScheduledStationAETitle, q.station_ae.c_str());
  sps->putAndInsertString(DCM_ScheduledProcedureStepStartDate, q.date.c_str());
  sps->insertEmptyElement(DCM_ScheduledProcedureStepStartTime);
  sps->putAndInsertString(DCM_ScheduledStationName, q.station_name.c_str());
  sps->insertEmptyElement(DCM_ScheduledProcedureStepID);
  sps->insertEmptyElement(DCM_ScheduledProcedureStepDescription);

  const T_ASC_PresentationContextID pc =
      ASC_findAcceptedPresentationContextID(link.assoc, UID_FINDModalityWorklistInformationModel);
  if (!pc) return {Fault::not_supported, where(at) + " offers no modality worklist"};
  // The answers are read here rather than through DIMSE_findUser, which
  // takes "pending" for as long as the peer sends it: each wait is cut to
  // what is left of the query's whole time, and past either limit the
  // query is cancelled and the association aborted.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(at.timeouts.worklist_s);
  T_DIMSE_Message rq{};
  rq.CommandField = DIMSE_C_FIND_RQ;
  T_DIMSE_C_FindRQ& req = rq.msg.CFindRQ;
  req.MessageID = link.assoc->nextMsgID++;
  OFStandard::strlcpy(req.AffectedSOPClassUID, UID_FINDModalityWorklistInformationModel,
                      sizeof req.AffectedSOPClassUID);
  req.DataSetType = DIMSE_DATASET_PRESENT;
  req.Priority = DIMSE_PRIORITY_MEDIUM;
  OFCondition c = DIMSE_sendMessageUsingMemoryData(link.assoc, pc, &rq, nullptr, &keys, nullptr, nullptr);
  if (c.bad()) return message_fault(at, c);
  // The cancel names the query by its message ID. Its result is not looked at, because the
  // association is aborted anyway when the Link goes out of scope at the return.
  const auto stopped = [&](const std::string& why) {
    DIMSE_sendCancelRequest(link.assoc, pc, req.MessageID);
    return Outcome{Fault::limit, "The worklist query to " + where(at) + " was stopped: " + why +
                                     "; no step is listed"};
  };
  const auto past_time = [&] {
    return stopped("it was still answering after " + std::to_string(at.timeouts.worklist_s) +
                   " s ([timeouts] worklist)");
  };
  std::vector<WorklistItem> got;
  for (int pending = 0;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::seconds(0)) return past_time();
    // The shorter of the two limits, with the rest rounded up to whole seconds: a dimse_s of 30
    // with 12.4 s left waits 13. Rounding down would turn the last 0.4 s into a wait of 0.
    const int wait_s = static_cast<int>(
        std::min<long long>(at.timeouts.dimse_s, std::chrono::ceil<std::chrono::seconds>(left).count()));
    T_DIMSE_Message rsp{};
    T_ASC_PresentationContextID rsp_pc = 0;
    DcmDataset* detail = nullptr;
    c = DIMSE_receiveCommand(link.assoc, DIMSE_NONBLOCKING, wait_s, &rsp_pc, &rsp, &detail);
    // Takes ownership at once, so that the many returns in this loop free the detail.
    const std::unique_ptr<DcmDataset> detail_owner(detail);
    if (c.bad()) {
      const bool waited_out = is_dcmnet(c, DIMSEC_NODATAAVAILABLE) || is_dcmnet(c, DULC_READTIMEOUT);
      // A wait shortened by the deadline also ends as a time-out. If the deadline has passed, the
      // query's own limit is reported; otherwise the peer was silent for dimse_s and
      // message_fault() says so.
      if (waited_out && std::chrono::steady_clock::now() >= deadline) return past_time();
      return message_fault(at, c);
    }
    if (rsp.CommandField != DIMSE_C_FIND_RSP || rsp.msg.CFindRSP.MessageIDBeingRespondedTo != req.MessageID)
      return {Fault::dropped, where(at) + " answered the worklist query with another kind of message"};
    const T_DIMSE_C_FindRSP& r = rsp.msg.CFindRSP;
    std::unique_ptr<DcmDataset> found;
    // The data set follows its command on the same association and has to be read before the
    // status is judged, or the next receive would meet it instead of a command.
    if (r.DataSetType != DIMSE_DATASET_NULL) {
      DcmDataset* ds = nullptr;
      c = DIMSE_receiveDataSetInMemory(link.assoc, DIMSE_NONBLOCKING, wait_s, &rsp_pc, &ds, nullptr, nullptr);
      found.reset(ds);
      if (c.bad()) return message_fault(at, c);
    }
    if (DICOM_PENDING_STATUS(r.DimseStatus)) {
      // Counts the pending answers, with or without a data set. Exactly kWorklistMaxSteps are
      // accepted; the next one stops the query.
      if (++pending > kWorklistMaxSteps)
        return stopped("it answered more than " + std::to_string(kWorklistMaxSteps) + " steps");
      if (found) got.push_back(worklist_item(*found));
      continue;
    }
    if (r.DimseStatus != STATUS_Success)
      return {Fault::failure_status, where(at) + " answered the worklist query with status " + hex4(r.DimseStatus) +
                                         " (" + DU_cfindStatusString(r.DimseStatus) + ")" +
                                         peer_comment(detail_owner.get())};
    break;
  }
  // Reached just after a final success status, so the list handed over is complete. An answer
  // without matches gives an empty list and still counts as success.
  items = std::move(got);
  link.close(true);
  return {};
}

}  // namespace orvexa::net
