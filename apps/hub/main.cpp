// kettlewisp-hub: the hub service for online play between processes on one machine or a LAN. It keeps
// lobbies, names and member data and relays peer-to-peer packets. Players start the game with
// --online-hub HOST:PORT. It serves loopback only unless --bind names another address.
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/steam/HubService.h"

namespace {

void Usage() {
    std::printf(
        "usage: kettlewisp-hub [--bind ADDRESS] [--port PORT] [--max-clients N] [--port-file FILE] [--quiet]\n"
        "  --bind 127.0.0.1 (the default) serves this machine only; 0.0.0.0 serves every interface.\n"
        "  --port 0 picks a free port; the port is printed as \"port N\" and written to --port-file.\n");
}

}  // namespace

int main(int argc, char** argv) {
    kw::HubServer::Options opts;
    opts.port = 31400;
    std::string portFile;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--bind") opts.bindAddress = value();
        else if (a == "--port") {
            kw::OnlineId v;
            std::string s = value();
            if (!kw::OnlineId::Parse(s, v) || v.value > 65535) {
                std::fprintf(stderr, "bad --port %s\n", s.c_str());
                return 2;
            }
            opts.port = static_cast<uint16_t>(v.value);
        } else if (a == "--max-clients") {
            kw::OnlineId v;
            std::string s = value();
            if (!kw::OnlineId::Parse(s, v) || v.value < 1 || v.value > 4095) {
                std::fprintf(stderr, "bad --max-clients %s\n", s.c_str());
                return 2;
            }
            opts.maxClients = static_cast<size_t>(v.value);
        } else if (a == "--port-file") portFile = value();
        else if (a == "--quiet") quiet = true;
        else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            Usage();
            return 2;
        }
    }

    // Interrupt and terminate stay pending and are polled between network waits (no handler, no global flag).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const timespec noWait{0, 0};
    kw::HubServer server;
    server.log().echo = !quiet;
    std::string error;
    if (!server.Start(opts, error)) {
        std::fprintf(stderr, "kettlewisp-hub: %s\n", error.c_str());
        return 1;
    }
    std::printf("port %u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    if (!portFile.empty()) {
        std::string tmp = portFile + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f || std::fprintf(f, "%u\n", static_cast<unsigned>(server.port())) < 0 || std::fclose(f) != 0 ||
            std::rename(tmp.c_str(), portFile.c_str()) != 0) {
            std::fprintf(stderr, "kettlewisp-hub: cannot write %s\n", portFile.c_str());
            return 1;
        }
    }
    while (sigtimedwait(&stopSignals, nullptr, &noWait) < 0) {
        server.Poll(10);
        // Keep the log from growing without end in a long-running service.
        if (server.log().lines().size() > 1000) server.log().Clear();
    }
    server.Stop();
    std::printf("stopped\n");
    return 0;
}
