// Starts the hub service on an ephemeral loopback port, then a host and a guest client process, and
// waits for both within a time limit. Exit 0 only when both clients and the hub stopped cleanly.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The parent gets the child's pid, or -1 when fork fails, since both are non-zero. The child never
// returns from here: execv replaces it, or it leaves with 127. execv does not search PATH, so
// args[0] has to be a usable path.
pid_t Spawn(const std::vector<std::string>& args, int stdoutFd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (stdoutFd >= 0) dup2(stdoutFd, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    std::perror("execv");
    // _exit skips the exit handlers and stdio buffers that the child copied from the parent.
    _exit(127);
}

// Waits for a child up to the deadline; -1 on time-out.
int WaitFor(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // A child ended by a signal maps to a non-zero code, such as 137 for SIGKILL (128 + 9).
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kw_loopback_runner HUB PEER\n");
        return 2;
    }
    std::string hubExe = argv[1], peerExe = argv[2];
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 2;
    pid_t hub = Spawn({hubExe, "--bind", "127.0.0.1", "--port", "0", "--quiet"}, pipeFds[1]);
    // While the parent holds a write end, read cannot report end of file after the hub dies.
    close(pipeFds[1]);

    // The hub prints "port N" once it listens.
    std::string out;
    int port = 0;
    auto start = std::chrono::steady_clock::now();
    while (port == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        pollfd pfd{pipeFds[0], POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        size_t at = out.find("port ");
        // The newline is looked for after "port ", so a number split over two reads, "port 41"
        // then "23\n", is not parsed until it is complete.
        size_t nl = out.find('\n', at == std::string::npos ? 0 : at);
        if (at != std::string::npos && nl != std::string::npos) port = std::atoi(out.c_str() + at + 5);
    }
    if (port <= 0) {
        std::fprintf(stderr, "the hub did not report its port\n");
        kill(hub, SIGKILL);
        waitpid(hub, nullptr, 0);
        return 1;
    }
    std::printf("hub on port %d\n", port);
    std::fflush(stdout);

    std::string p = std::to_string(port);
    pid_t host = Spawn({peerExe, "host", p, "41001"}, -1);
    pid_t guest = Spawn({peerExe, "guest", p, "41002"}, -1);
    // Both clients share this one deadline, so the two waits together last about 40 seconds at
    // most.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    int hostRc = WaitFor(host, deadline);
    int guestRc = WaitFor(guest, deadline);
    for (auto [pid, rc] : {std::pair{host, hostRc}, std::pair{guest, guestRc}}) {
        // Any other code means WaitFor already reaped the child, and its pid may no longer be
        // signalled.
        if (rc != -1) continue;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    kill(hub, SIGTERM);
    int hubRc = WaitFor(hub, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    if (hubRc == -1) {
        kill(hub, SIGKILL);
        waitpid(hub, nullptr, 0);
    }
    // The read end stays open until the hub has ended, because a hub still printing into a closed
    // pipe would get SIGPIPE.
    close(pipeFds[0]);
    std::printf("host %d, guest %d, hub %d\n", hostRc, guestRc, hubRc);
    return hostRc == 0 && guestRc == 0 && hubRc == 0 ? 0 : 1;
}
