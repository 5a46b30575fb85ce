#ifndef _WIN32
#error "Windows only; other builds use listener_posix.cc"
#endif

#include "server/internal/listener_detail.h"

namespace dormel::server {

// WSAPoll is not documented to return when another thread shuts the socket down: waits are cut
// into slices so that an ended connection notices.
const std::chrono::milliseconds kWakeSlice{250};

void CloseOnExec(SocketHandle) {}

void ShutdownBoth(SocketHandle fd) {
  ::shutdown(fd, SD_BOTH);
  // A blocking receive on another thread does not end with the shutdown alone.
  ::CancelIoEx(reinterpret_cast<HANDLE>(static_cast<SOCKET>(fd)), nullptr);
}

void ClaimPort(boost::asio::ip::tcp::acceptor& acceptor) {
  // Nobody else may bind the port while it is ours.
  BOOL on = TRUE;
  ::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
}

bool WaitReady(SocketHandle fd, bool in, std::chrono::milliseconds wait, boost::system::error_code& ec) {
  WSAPOLLFD p{fd, static_cast<SHORT>(in ? POLLRDNORM : POLLWRNORM), 0};
  int r = ::WSAPoll(&p, 1, static_cast<INT>(wait.count()));
  if (r < 0) ec = boost::system::error_code(::WSAGetLastError(), boost::asio::error::get_system_category());
  return r > 0;
}

}  // namespace dormel::server
