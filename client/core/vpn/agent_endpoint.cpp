/*
 * Builds the endpoint from platform folders: the agent's pipe path, a "logs" folder under its data
 * folder, and a token path only when the user's local app-data folder is known.
 */
#include "core/vpn/agent_endpoint.h"

#include "qor/platform/known_folders.h"
#include "qor/platform/pipe_endpoint.h"
#include "qor/platform/user_folders.h"

namespace qor::client {

AgentEndpoint AgentEndpoint::fromEnvironment() {
  AgentEndpoint endpoint{
      .pipe = platform::agent_pipe_path(), .tokenFile = std::nullopt, .logFolder = platform::agent_data_folder() / "logs"};
  if (const auto appData = platform::local_app_data_folder()) endpoint.tokenFile = *appData / "com.qor" / "agent.tok";
  return endpoint;
}

}  // namespace qor::client
