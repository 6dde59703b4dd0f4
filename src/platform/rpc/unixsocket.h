#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// Thin wrappers over AF_UNIX stream sockets, so that both ends work with plain
// descriptors: a link can then be handed to a thread or a Connection whole.
namespace tessel::rpc::unixsocket {

enum class ConnectResult { Connected, NoServer, Failed };

// Connects to PATH without blocking for long. NoServer: no socket file, or
// nobody listens behind it (a server that has ended).
ConnectResult connectTo(const QString& path, int* fd, QString* why);

// Binds and listens on PATH, replacing a stale socket file; the caller must
// hold the program's pid-file lock so that the file is not a live server's.
int listenOn(const QString& path, QString* why);

// Accepts one pending link; -1 when there is none (or on failure, with why).
int acceptFrom(int listenFd, QString* why);

// The user id of the process at the other end, or -1.
int peerUid(int fd);
pid_t peerPid(int fd);

// Sends all bytes (used before a link has its Connection); false on failure.
bool sendAll(int fd, const QByteArray& bytes);

// True when the other end has closed its side (or the link has failed).
bool peerHasClosed(int fd);

void closeFd(int fd);

} // namespace tessel::rpc::unixsocket
