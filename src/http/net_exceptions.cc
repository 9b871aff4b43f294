/*
 * Turns socket error codes into fixed English texts, and builds the messages of socket errors and
 * of any failure shown to a user. The one-argument ESocketError constructor appends
 * SocketErrorText's text to a numbered header. DescribeFailure puts a class name in front only for
 * failures of the ENetException family.
 */
#include "http/net_exceptions.h"

#include <map>

#include "http/socket_errors.h"

namespace qelvu {

std::string SocketErrorText(int code) {
  // Built on the first call and shared by every later one; its keys are the same kWsa constants
  // that TSocketStack::MapErrno returns.
  static const std::map<int, const char*> kTexts = {
      {kWsaIntr, "Interrupted system call."},
      {kWsaBadF, "Bad file number."},
      {kWsaAccess, "Access denied."},
      {kWsaFault, "Bad address."},
      {kWsaInval, "Invalid argument."},
      {kWsaMFile, "Too many open files."},
      {kWsaWouldBlock, "Operation would block. "},
      {kWsaInProgress, "Operation now in progress."},
      {kWsaAlready, "Operation already in progress."},
      {kWsaNotSock, "Socket operation on non-socket."},
      {kWsaDestAddrReq, "Destination address required."},
      {kWsaMsgSize, "Message too long."},
      {kWsaPrototype, "Protocol wrong type for socket."},
      {kWsaNoProtoOpt, "Bad protocol option."},
      {kWsaProtoNoSupport, "Protocol not supported."},
      {kWsaSocktNoSupport, "Socket type not supported."},
      {kWsaOpNotSupp, "Operation not supported on socket."},
      {kWsaPfNoSupport, "Protocol family not supported."},
      {kWsaAfNoSupport, "Address family not supported by protocol family."},
      {kWsaAddrInUse, "Address already in use."},
      {kWsaAddrNotAvail, "Cannot assign requested address."},
      {kWsaNetDown, "Network is down."},
      {kWsaNetUnreach, "Network is unreachable."},
      {kWsaNetReset, "Net dropped connection or reset."},
      {kWsaConnAborted, "Software caused connection abort."},
      {kWsaConnReset, "Connection reset by peer."},
      {kWsaNoBufs, "No buffer space available."},
      {kWsaIsConn, "Socket is already connected."},
      {kWsaNotConn, "Socket is not connected."},
      {kWsaShutdown, "Cannot send or receive after socket is closed."},
      {kWsaTooManyRefs, "Too many references, cannot splice."},
      {kWsaTimedOut, "Connection timed out."},
      {kWsaConnRefused, "Connection refused."},
      {kWsaLoop, "Too many levels of symbolic links."},
      {kWsaNameTooLong, "File name too long."},
      {kWsaHostDown, "Host is down."},
      {kWsaHostUnreach, "No route to host."},
      {kWsaNotEmpty, "Directory not empty"},
      {kWsaHostNotFound, "Host not found."},
  };
  auto it = kTexts.find(code);
  // A code with no entry yields an empty text rather than an error.
  return it == kTexts.end() ? std::string() : std::string(it->second);
}

ESocketError::ESocketError(int code)
    : ENetException("Socket Error # " + std::to_string(code) + "\r\n" + SocketErrorText(code)),
      code_(code) {}

std::string DescribeFailure(const std::exception& failure) {
  // The cast only tests membership in the family; ClassName is virtual, so an EReadTimeout shows
  // as "EReadTimeout: <message>" while a standard exception shows its what() text alone.
  if (const auto* net = dynamic_cast<const ENetException*>(&failure)) {
    return std::string(net->ClassName()) + ": " + net->what();
  }
  return failure.what();
}

}  // namespace qelvu
