/*
 * Starts a program and collects its output, exit status and resource use. RunChild is the short
 * way: it builds a Child, whose Finish pumps both pipes until they end, reaps the process and
 * hands back the results. Pump reads whichever pipe has data, so a child that fills one of them
 * cannot block while the parent waits on the other. A Child destroyed before it was reaped is
 * killed.
 */
#pragma once
// Starting a program as a detached child: its own session (no controlling
// terminal), stdin from /dev/null, stdout and stderr on separate pipes.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ChildSpec {
    std::string exe;
    std::vector<std::string> args;   // without argv[0]
    std::vector<std::string> env;    // NAME=value, the whole environment
    std::string cwd;                 // empty: the caller's
};

struct ChildRun {
    std::string out;
    std::string err;
    int status = 0;  // as waitpid gives it
    struct rusage usage {};

    bool Exited() const { return WIFEXITED(status); }
    // Gives -1 for a child ended by a signal, so comparing with an expected exit code also catches
    // crashes.
    int Code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    bool KilledBy(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
};

class Child {
public:
    // Starts the child; pid() is -1 when it could not be started.
    explicit Child(const ChildSpec& spec)
    {
        int out[2], err[2];
        // Close-on-exec keeps the original pipe ends out of the new program. The copies that dup2
        // makes on 1 and 2 do not carry the flag and stay open.
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        if (!spec.cwd.empty())
            posix_spawn_file_actions_addchdir_np(&fa, spec.cwd.c_str());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        // The arrays point into the strings of spec, which outlive the call, and each must end
        // with a null pointer.
        std::vector<char*> argv, envp;
        argv.push_back(const_cast<char*>(spec.exe.c_str()));
        for (const std::string& a : spec.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : spec.env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // exe is used as a path, without a PATH search.
        if (posix_spawn(&pid_, spec.exe.c_str(), &fa, &attr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        // The parent must drop its write ends, or the pipes would never report their end and Pump
        // would wait forever.
        close(out[1]);
        close(err[1]);
        outFd_ = out[0];
        errFd_ = err[0];
    }
    ~Child()
    {
        // After Wait pid_ is -1, so a child already reaped is not signalled.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (outFd_ >= 0)
            close(outFd_);
        if (errFd_ >= 0)
            close(errFd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Reads what is there (blocking until something comes or both pipes end);
    // false when both pipes have ended.
    bool Pump()
    {
        // poll ignores a negative descriptor, so a pipe that has ended can keep its slot while the
        // other is still read.
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        if (outFd_ < 0 && errFd_ < 0)
            return false;
        int n = poll(fds, 2, -1);
        if (n < 0)
            return errno == EINTR;
        Drain(fds[0], outFd_, run.out);
        Drain(fds[1], errFd_, run.err);
        return outFd_ >= 0 || errFd_ >= 0;
    }

    // Reading comes before waiting, because a child blocked on a full pipe would never exit. The
    // reference is into this object and ends with it.
    ChildRun& Finish()
    {
        while (Pump()) {
        }
        Wait();
        return run;
    }

    void Wait()
    {
        if (pid_ <= 0)
            return;
        while (wait4(pid_, &run.status, 0, &run.usage) < 0 && errno == EINTR) {
        }
        // Clearing the id makes a second Wait do nothing and keeps the destructor from signalling
        // a number the system may have reused.
        pid_ = -1;
    }

    ChildRun run;

private:
    static void Drain(const pollfd& p, int& fd, std::string& into)
    {
        // A hang-up can arrive with data still in the pipe, so it leads to a read as well; only a
        // read of 0 bytes or a real error closes the descriptor.
        if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
            return;
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(fd);
            fd = -1;
        }
    }

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
};

inline ChildRun RunChild(const ChildSpec& spec)
{
    Child child(spec);
    return child.Finish();
}
