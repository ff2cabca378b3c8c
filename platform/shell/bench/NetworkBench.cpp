// How long a listing of the SMB network takes where the network time-out
// (8 s) could cut it: a quick server's share while 0 to 3 listings of a
// slow server (each of its answers held 3 s) are under way, of one slow
// server or of as many slow servers; and a server of 20,000 shares listed
// whole. Real smbd servers on loopback, the slow one behind the tests'
// slow_server.py. Each figure is one listing's wall-clock time (manual
// time), once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/NetworkClient.h"
#include "tests/support/SambaServer.h"
#include "tests/support/Servers.h"
#include "tests/support/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Place {
  Place() : dir("vorix-network-bench") {
    smbtest::WriteLoopbackClientConfiguration(dir / "home");
    setenv("HOME", (dir / "home").c_str(), 1);
    shell::SetNetworkHelper(VORIX_TEST_SMB_HELPER);
  }
  testsupport::TempFolder dir;
};

Place& Here() {
  static Place place;
  return place;
}

smbtest::SambaServer& Quick() {
  static smbtest::SambaServer server(smbtest::SambaServer::Open);
  return server;
}

std::string SlowScript() {
  std::ifstream script(std::string(VORIX_SOURCE_DIR) + "/tests/support/slow_server.py");
  return std::string(std::istreambuf_iterator<char>(script), {});
}

// args: slow listings under way, and whether each is of a server of its own.
void QuickServerBehindSlowListings(benchmark::State& state) {
  Here();
  const int slowListings = static_cast<int>(state.range(0));
  const bool ownServers = state.range(1) != 0;
  std::vector<std::unique_ptr<nettest::PythonServer>> slow;
  std::vector<std::string> logs;
  for (int i = 0; i < (ownServers ? slowListings : std::min(slowListings, 1)); ++i) {
    logs.push_back(Here().dir / ("slow" + std::to_string(i) + ".log"));
    std::filesystem::remove(logs.back());
    slow.push_back(std::make_unique<nettest::PythonServer>(
        Here().dir.Path(), "slow" + std::to_string(i), SlowScript(),
        std::vector<std::string>{std::to_string(Quick().Port()), "3", logs.back()}));
  }
  shell::SetNetworkTimeout(8000);
  std::vector<shell::NetworkEntry> entries;
  // The helpers up, their library loaded.
  shell::ListNetworkFolder(shell::NetworkUrl(Quick().Server(), "public"), entries);
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::vector<std::thread> listings;
    for (int i = 0; i < slowListings; ++i)
      listings.emplace_back([&done, port = slow[ownServers ? static_cast<size_t>(i) : 0]->Port()] {
        const shell::NetworkCallsGivenUpWhen wanted([&done] { return done.load(); });
        std::vector<shell::NetworkEntry> none;
        shell::ListNetworkFolder("smb://127.0.0.1:" + std::to_string(port) + "/", none);
      });
    // Each slow server holds its first answer.
    for (const std::string& log : logs)
      while (nettest::ReadFile(log).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    const int error = shell::ListNetworkFolder(shell::NetworkUrl(Quick().Server(), "public"), entries);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (error != 0) state.SkipWithError("the quick server's listing failed");
    done = true;
    for (std::thread& t : listings) t.join();
  }
}
BENCHMARK(QuickServerBehindSlowListings)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void ServerOfTwentyThousandShares(benchmark::State& state) {
  Here();
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) names.push_back("share" + std::to_string(i));
  smbtest::SambaServer many(smbtest::SambaServer::Open, names);
  shell::SetNetworkTimeout(8000);
  std::vector<shell::NetworkEntry> entries;
  shell::ListNetworkFolder(shell::NetworkUrl(Quick().Server(), "public"), entries);
  for (auto _ : state) {
    const auto start = Clock::now();
    const int error = shell::ListNetworkFolder(shell::NetworkUrl(many.Server()), entries);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["shares"] = static_cast<double>(entries.size());
    if (error != 0) state.SkipWithError(("the listing failed: errno " + std::to_string(error)).c_str());
  }
}
BENCHMARK(ServerOfTwentyThousandShares)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
