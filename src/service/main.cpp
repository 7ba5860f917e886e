// kelvari-service: the stand-in of the Kelvari web service, and its admin commands.
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "service/admin.h"
#include "service/command_line.h"
#include "service/demo.h"
#include "service/service.h"

using namespace kelvari::service;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "admin")
        return RunAdmin({args.begin() + 1, args.end()}, std::cin, std::cout, std::cerr);
    if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
        std::cout << UsageText();
        return 0;
    }
    ServiceSettings settings;
    std::string error;
    if (!ParseServeArguments(args, settings, error)) {
        std::cerr << error << "\n\n" << UsageText();
        return 2;
    }

    // Termination signals are taken by one thread, which stops the server; the server's
    // workers never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Service service(settings);
    if (!service.Open(error) || !service.Bind(error)) {
        std::cerr << "kelvari-service: " << error << "\n";
        return 1;
    }
    std::thread waiter([&service, signals] {
        int received = 0;
        sigwait(&signals, &received);
        service.Stop();
    });

    // The first line names the real address; whoever started us waits for it.
    std::printf("listening on %s\n", service.BaseUrl().c_str());
    if (settings.demo) {
        std::printf("demo account: %s / %s (user name / password)\n", kDemoUserName, kDemoPassword);
        std::printf("client: KELVARI_API_URL=%s kelvari\n", service.BaseUrl().c_str());
    }
    std::fflush(stdout);

    bool served = service.Run();
    pthread_kill(waiter.native_handle(), SIGTERM);  // ends the waiter if no signal came
    waiter.join();
    if (!served) {
        std::cerr << "kelvari-service: the server stopped unexpectedly\n";
        return 1;
    }
    return 0;
}
