/*
 * Runs a program with posix_spawnp, its standard input read from /dev/null and its output and
 * error each sent into a pipe. The parent drains both pipes with poll until each reaches end of
 * file. It then reaps the child with waitpid and keeps the exit status.
 */
#include "support/Process.h"

#include "support/EOrvoError.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// Owns both ends of a pipe and closes any end still open when it goes out of scope.
class TPipe {
public:
  TPipe() {
    // O_CLOEXEC keeps these descriptors out of the child; only the dup2 copies on descriptors 1
    // and 2 survive exec.
    if (::pipe2(Fd, O_CLOEXEC) != 0) throw EOrvoError(std::string("Cannot create a pipe. ") + std::strerror(errno));
  }
  ~TPipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() { Close(Fd[0]); }
  void CloseWrite() { Close(Fd[1]); }
  int Fd[2] = {-1, -1};

private:
  static void Close(int& F) {
    if (F >= 0) ::close(F);
    F = -1;
  }
};

}  // namespace

TProcessResult RunProcess(const std::vector<std::string>& Args) {
  TProcessResult Result;
  if (Args.empty()) return Result;
  TPipe Out, Err;
  posix_spawn_file_actions_t Actions;
  ::posix_spawn_file_actions_init(&Actions);
  ::posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&Actions, Out.Fd[1], 1);
  ::posix_spawn_file_actions_adddup2(&Actions, Err.Fd[1], 2);
  std::vector<char*> Argv;
  for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  pid_t Pid = -1;
  const int Spawned = ::posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&Actions);
  // The parent's write ends must close here, or the read side would never see end of file while
  // the parent still holds a writer.
  Out.CloseWrite();
  Err.CloseWrite();
  // On spawn failure the reason goes to Err and ExitCode stays -1.
  if (Spawned != 0) {
    Result.Err = "Cannot run " + Args[0] + ". " + std::strerror(Spawned);
    return Result;
  }
  pollfd Fds[2] = {{Out.Fd[0], POLLIN, 0}, {Err.Fd[0], POLLIN, 0}};
  std::string* Into[2] = {&Result.Out, &Result.Err};
  int Open = 2;
  char Buffer[65536];
  while (Open > 0) {
    if (::poll(Fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int I = 0; I < 2; ++I) {
      // A drained stream carries fd -1, which poll ignores; revents is also set by POLLHUP once
      // the writer closes.
      if (Fds[I].fd < 0 || Fds[I].revents == 0) continue;
      const ssize_t N = ::read(Fds[I].fd, Buffer, sizeof Buffer);
      if (N > 0) {
        Into[I]->append(Buffer, static_cast<std::size_t>(N));
      } else if (N == 0 || errno != EINTR) {
        Fds[I].fd = -1;
        --Open;
      }
    }
  }
  int Status = 0;
  while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal reports -1.
  Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return Result;
}
