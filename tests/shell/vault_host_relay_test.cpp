// The running application's vault host stops the remote-agent relay through
// its state object when the active vault changes.
#include "shell/vault_host.h"

#include <gtest/gtest.h>

#include "platform/secret_store_fake.h"
#include "shell/fake_desktop.h"
#include "workspace/remote_agent_state.h"

namespace {

TEST(VaultHostRelay, StopRaisesTheRunningRelaysSignal) {
  shell::FakeDesktop desktop;
  auto host = shell::make_vault_host(desktop, {});
  ASSERT_TRUE(host->stop_remote_agent);
  EXPECT_TRUE(host->stop_remote_agent());  // no relay state: nothing to stop

  platform::FakeSecretStore keyring;
  auto relay = std::make_shared<workspace::remote_agent::RemoteAgentState>(keyring);
  auto signal = std::make_shared<std::atomic<bool>>(false);
  **relay->stop_slot().lock() = signal;
  desktop.states().add(relay);

  EXPECT_TRUE(host->stop_remote_agent());
  EXPECT_TRUE(signal->load());
  EXPECT_EQ(relay->generation(), 1u);
}

}  // namespace
