// fake-singbox run -c FILE: a stand-in tunnel program for tests and demos (see fake_behaviour.h).
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "fake_behaviour.h"
#include "fake_run.h"

namespace {

// Prints in the same "FATAL" form as the fake's own output and returns 1, so main can return its
// result directly.
int fatal(const std::string& message) {
  std::fprintf(stderr, "FATAL %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The command must be exactly "run -c FILE"; any other argument count or wording prints usage
  // and exits with 1.
  if (argc != 4 || std::string_view(argv[1]) != "run" || std::string_view(argv[2]) != "-c") {
    std::fprintf(stderr, "usage: %s run -c FILE\n", argc > 0 ? argv[0] : "fake-singbox");
    return 1;
  }
  const std::string path = argv[3];
  std::stringstream text;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fatal("read config at " + path + ": cannot open file");
    text << in.rdbuf();
  }

  nlohmann::json config;
  try {
    config = nlohmann::json::parse(text.str());
  } catch (const nlohmann::json::exception& error) {
    return fatal("decode config at " + path + ": " + error.what());
  }
  // read_behaviour looks up top-level keys, so a valid JSON value that is not an object is refused
  // here.
  if (!config.is_object()) return fatal("decode config at " + path + ": configuration is not a JSON object");

  const auto behaviour = qor::fake_singbox::read_behaviour(config);
  if (!behaviour) return fatal("decode config at " + path + ": " + behaviour.error());
  // run's return value becomes the exit status; a self-exit or abort inside run ends the process
  // without returning.
  return qor::fake_singbox::run(*behaviour);
}
