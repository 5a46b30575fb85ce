#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>

// The socket calls of the listener that differ per platform.
namespace dormel::server {

using SocketHandle = boost::asio::ip::tcp::socket::native_handle_type;

// The longest single wait in WaitReady: a wait that another thread must be able to cut short is
// made of slices this long where the platform's poll does not return at a shutdown.
extern const std::chrono::milliseconds kWakeSlice;

// Keeps the socket from being inherited by child processes.
void CloseOnExec(SocketHandle fd);
// Ends both directions, waking a receive blocked on another thread.
void ShutdownBoth(SocketHandle fd);
// Set before binding: the port is this process's alone, yet one left by an earlier run can be
// taken again at once.
void ClaimPort(boost::asio::ip::tcp::acceptor& acceptor);
// Waits up to `wait` until the socket can be read (`in`) or written: true when it can, false
// when the time passed or (with `ec` set) the wait failed.
bool WaitReady(SocketHandle fd, bool in, std::chrono::milliseconds wait, boost::system::error_code& ec);

}  // namespace dormel::server
