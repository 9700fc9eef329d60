#include "helper/run.h"

#include <csignal>
#include <cstdio>
#include <fmt/core.h>
#include <iostream>
#include <memory>

#include "base/unicode.h"
#include "helper/config_dir.h"
#include "helper/helper_state.h"
#include "helper/http_server.h"
#include "helper/open_vault.h"
#include "helper/options.h"
#include "helper/served_vault.h"
#include "helper/token.h"

namespace helper {

namespace {

void say(std::string_view line) {
  std::cout << line << '\n';
  std::cout.flush();
}

}  // namespace

base::Status run(const std::vector<std::string>& args) {
  auto options = parse_options(args);
  if (!options) return base::fail(options.error());
  if (options->help) {
    say(kUsageLine);
    return {};
  }

  auto home = home_folder(process_env());
  if (!home) return base::fail(home.error());
  std::filesystem::path config_dir = *home / kConfigDirName;

  if (options->vault_folder) {
    auto chosen = choose_vault(config_dir / "vault.json", *options->vault_folder);
    if (!chosen) return base::fail(chosen.error());
    say(fmt::format("Velkin Helper will serve the vault in {}.", chosen->root.string()));
    return {};
  }

  auto token = load_or_mint_token(config_dir, options->reset_token);
  if (!token) return base::fail(token.error());

  if (options->print_code) {
    say(fmt::format("Pairing code: {}:{}", options->port, *token));
    return {};
  }

  auto listener = helper::http::bind(options->port);
  if (!listener) {
    return base::fail(fmt::format("couldn't listen on 127.0.0.1:{}: {}", options->port,
                                  listener.error()));
  }
  // A peer that goes away mid-reply must be an error value, not the end of
  // the program.
  std::signal(SIGPIPE, SIG_IGN);
  // With port 0 the system picked one; pair and check Host against that.
  std::uint16_t port = listener->port();

  say("Velkin Helper is running on this computer.");
  say(fmt::format("Pairing code: {}:{}", port, *token));
  say("Velkin Web pairs with it during setup. Press Ctrl+C to stop.");
  say("If your browser asks to allow local network access, allow it.");

  auto helper = std::make_shared<Helper>();
  helper->allowed_origins = options->allowed_origins;
  helper->token = *token;
  // The served vault is walked in the background: /health and the file
  // commands answer at once, whatever the vault's size.
  helper->openings = std::make_shared<VaultOpenings>(open_vault);
  helper->served_vault = load_vault_config(config_dir, VaultOpenings::queueing(helper->openings));
  if (auto vault = helper->served_vault->current()) {
    say(fmt::format("Serving the vault in {}.", vault->root.string()));
  } else {
    say("No vault chosen yet — Velkin Web asks during setup.");
  }
  helper->port = port;
  helper->commands = default_commands();

  auto counter = std::make_shared<std::atomic<unsigned>>(0);
  helper::http::accept_loop(*listener, helper, counter);
  return {};
}

}  // namespace helper

namespace helper {

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string arg(argv[i]);
    // Bytes that are not text are never taken for an option or a value.
    if (!base::is_valid_utf8(arg)) {
      std::fputs(fmt::format("velkin-helper: argument {} is not valid UTF-8 text\n", i).c_str(),
                 stderr);
      return 1;
    }
    args.push_back(std::move(arg));
  }
  base::Status status = helper::run(args);
  if (!status) {
    std::fputs(fmt::format("velkin-helper: {}\n", status.error()).c_str(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace helper
