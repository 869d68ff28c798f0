// Running part of a test in a child process (POSIX systems): as another process of the
// machine, under limits of its own, or as an ordinary user when the tests run as root.
#pragma once

#if !defined(_WIN32)

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The user that RunInChild(..., true) runs as: "nobody" under root, the test's own otherwise.
inline uid_t OrdinaryUser() { return geteuid() == 0 ? uid_t(65534) : geteuid(); }
inline gid_t OrdinaryGroup() { return geteuid() == 0 ? gid_t(65534) : getegid(); }

// Runs `body` (returning an exit code) in a forked child and waits for it. Returns the child's
// exit code, 128 + the signal that ended it, or -1 when there was no child. With
// `asOrdinaryUser`, a child of root first gives up its privileges (125 when that fails), so that
// a file's permissions count as for any user.
template <typename Body>
int RunInChild(Body body, bool asOrdinaryUser = false) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (asOrdinaryUser && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(OrdinaryGroup()) != 0 || setuid(OrdinaryUser()) != 0) _exit(125);
        }
        _exit(body());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

#endif
