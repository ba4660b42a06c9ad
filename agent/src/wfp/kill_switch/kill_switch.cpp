/*
 * Builds and removes one kill switch on a fresh engine session. build opens a WfpEngine and adds
 * the loopback permits, the tunnel interface permits, the tunnel program permits when a program is
 * given, and the block-all pair last. Because the block goes in last, nothing is blocked before
 * the permits exist. A failure at any required step tears down what was already added.
 * teardown_now is the only removal path, reached from the destructor, teardown and a failed build,
 * and it does nothing once the engine is gone.
 */
#include "wfp/kill_switch/kill_switch.h"

#include <fmt/format.h>

#include <system_error>

#include "wfp/engine/engine_error.h"
#include "wfp/kill_switch/filter_set.h"
#include "wfp/wfp_log.h"

namespace qor::agent::wfp {
namespace {

bool names_existing_file(const std::filesystem::path& path) {
  // The error code is ignored, so a path that cannot be checked counts the same as a missing file,
  // and so does a directory.
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

}  // namespace

Result<KillSwitch> KillSwitch::build(platform::FilterEngine& engine,
                                     const std::optional<std::filesystem::path>& tunnel_program,
                                     const std::optional<std::string>& tun_alias) {
  // WfpEngine::open leaves nothing behind when it fails, so there is nothing to tear down on this
  // path.
  auto opened = WfpEngine::open(engine);
  if (!opened) return fail(std::move(opened.error()));
  KillSwitch kill_switch(std::move(*opened));

  // Any failure from here on removes everything built so far before it is reported.
  auto abandon = [&kill_switch](Error error) -> Result<KillSwitch> {
    // Tearing down before the error is returned removes the filters at once. The destructor that
    // runs later then finds no engine.
    kill_switch.teardown_now();
    return fail(std::move(error));
  };
  if (auto added = kill_switch.add_pair(FilterSet::loopback()); !added) return abandon(std::move(added.error()));
  // The result is not checked: the interface permit is optional, and try_permit_tun_interface logs
  // its own failure.
  if (tun_alias) kill_switch.try_permit_tun_interface(engine, *tun_alias);
  if (tunnel_program) {
    // Unlike the interface permit, a named tunnel program that cannot be permitted fails the whole
    // build.
    if (auto permitted = kill_switch.permit_tunnel_program(engine, *tunnel_program); !permitted) {
      return abandon(std::move(permitted.error()));
    }
  }
  // If the block pair fails, the permits alone block nothing, and abandon removes them.
  if (auto added = kill_switch.add_pair(FilterSet::block_all()); !added) return abandon(std::move(added.error()));
  kKillSwitchLog.info("kill-switch engaged: {} filters installed", kill_switch.filter_count());
  return kill_switch;
}

KillSwitch::~KillSwitch() { teardown_now(); }

// Taking the kill switch by value consumes the caller's object. After teardown_now, the
// parameter's destructor finds no engine and does nothing.
void KillSwitch::teardown(KillSwitch kill_switch) { kill_switch.teardown_now(); }

Status KillSwitch::add_pair(const std::array<FilterSpec, 2>& filters) {
  for (const FilterSpec& filter : filters) {
    // Stops at the first failure. An IPv4 filter that already went in stays in the engine and is
    // removed with the rest at teardown.
    if (auto added = engine_->add_filter(filter); !added) return added;
  }
  return {};
}

void KillSwitch::try_permit_tun_interface(platform::FilterEngine& engine, const std::string& alias) {
  // Set inside the lambda once the id is known, and used only when the lambda succeeded.
  platform::InterfaceId permitted_id = 0;
  // Runs at once; putting both steps into one Status lets a single warning cover either failure.
  const auto permitted = [&]() -> Status {
    auto interface_id = engine.interface_id(alias);
    if (!interface_id) {
      // Here the code is padded to eight hex digits, unlike the rc_text format used elsewhere.
      return fail(engine_error(fmt::format("ConvertInterfaceAliasToLuid('{}') rc=0x{:08x}", alias, interface_id.error().code),
                               interface_id.error()));
    }
    permitted_id = *interface_id;
    // A v4 permit that went in before the v6 one failed stays: it still lets IPv4 through.
    return add_pair(FilterSet::tun_interface(alias, *interface_id));
  }();
  // tun_permit_ stays empty on failure, so permits_tun returns false for any alias and id.
  if (!permitted) {
    kKillSwitchLog.warn(
        "kill-switch: could not install TUN-interface permit for '{}': {}; falling back to app-only allowlist (user "
        "apps may be blocked)",
        alias, permitted.error().chain_text());
    return;
  }
  kKillSwitchLog.info("kill-switch: permit TUN interface '{}' installed", alias);
  // permits_tun later compares an alias and id against this pair, so a tunnel interface that
  // returns under a new id no longer counts as permitted.
  tun_permit_.emplace(alias, permitted_id);
}

Status KillSwitch::permit_tunnel_program(platform::FilterEngine& engine, const std::filesystem::path& program) {
  // Checked before asking the engine, so a missing program gets its own message naming the path.
  if (!names_existing_file(program)) return fail("permit-app: file does not exist: " + program.string());
  auto application = engine.application_id(program);
  if (!application) {
    return fail(engine_error("FwpmGetAppIdFromFileName0(" + program.string() + ") rc=" + rc_text(application.error().code),
                             application.error()));
  }
  // An application id that came back successful but empty is still treated as a failure, which
  // fails the build.
  if (application->bytes.empty()) return fail("AppId blob is null");
  return add_pair(FilterSet::tunnel_program(program, *application));
}

void KillSwitch::teardown_now() {
  // Makes a second call harmless, for example the destructor after teardown or on an object that
  // was moved from.
  if (!engine_) return;
  // Filters are removed before close, because close only deletes the sublayer and ends the
  // session.
  engine_->delete_filters();
  kKillSwitchLog.info("kill-switch disengaged");
  engine_->close();
  // Resetting the optional destroys the WfpEngine; its own destructor then finds no filters and no
  // session left.
  engine_.reset();
}

}  // namespace qor::agent::wfp
