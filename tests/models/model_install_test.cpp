// Installing, cancelling, removing and choosing models, against a fake `hf`
// in the store's download environment and a fake `systemctl` on PATH.
#include "models/model_install.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/json.h"
#include "models/mlx_unit.h"
#include "models/model_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;

// Creates the parent folders first. The execute bit within owner_all is what allows the script to
// be started as a program.
void write_program(const fs::path& path, std::string_view script) {
  fs::create_directories(path.parent_path());
  testing_support::write_file(path, script);
  fs::permissions(path, fs::perms::owner_all);
}

class ModelInstallTest : public ::testing::Test {
 protected:
  // Points everything at the temporary home. XDG_CONFIG_HOME is unset so that it can't lead the
  // unit folder away from there. The home's bin comes first on PATH, so a fake program wins over a
  // real one, while /usr/bin and /bin still supply the tools that the scripts call.
  ModelInstallTest() {
    env_.set("HOME", home_.path().string());
    env_.set("XDG_CONFIG_HOME", std::nullopt);
    env_.set("PATH", (home_ / "bin").string() + ":/usr/bin:/bin");
    home_.write(".tavrin/ai/registry.json", R"({"models": [], "providers": {"mlx": {}}})");
  }
  fs::path models() const { return home_ / ".tavrin/ai/models"; }
  // The store's hf: `body` runs with $4 the target folder.
  void fake_hf(std::string_view body) {
    // Exits with 9 unless it is called as `download <repo> --local-dir <folder>`, so a change in
    // the arguments makes the installs fail visibly.
    write_program(home_ / ".tavrin/ai/mlx-venv/bin/hf",
                  std::string("#!/bin/sh\n[ \"$1\" = download ] && [ \"$3\" = --local-dir ] || exit 9\n") +
                      std::string(body));
  }
  // Parsed from disk at each call, so a test sees what was really written.
  base::Json registry() { return base::Json::parse(home_.read(".tavrin/ai/registry.json")); }
  // The request id gets the prefix "req-", which is the key that running() and cancel() take; the
  // plain name is the model's id.
  models::InstallRequest request(std::string name, std::optional<std::uint64_t> approx = std::nullopt) {
    return {"req-" + name, "mlx-community/" + name, name, approx, false};
  }
  // A model installed by hand: its folder and its registry entry.
  void installed(const std::string& id, const std::string& provider = "mlx",
                 std::optional<std::string> path = std::nullopt) {
    home_.write(".tavrin/ai/models/" + id + "/config.json", "{}");
    home_.write(".tavrin/ai/models/" + id + "/w.safetensors", "weights");
    base::Json r = registry();
    r["models"].push_back(
        {{"id", id}, {"provider", provider}, {"path", path.value_or((models() / id).string())}, {"kind", "llm-chat"}});
    home_.write(".tavrin/ai/registry.json", r.dump());
  }

  TempDir home_;
  testing_support::ScopedEnv env_;
  models::LocalModelState state_;
};

TEST_F(ModelInstallTest, DownloadsIntoTheModelsFolderAndRegistersTheModel) {
  // Writes 2 bytes of config and 3,000,000 bytes of weights, the source of the 3,000,002 checked
  // below.
  fake_hf("mkdir -p \"$4\" && printf '{}' > \"$4/config.json\" && head -c 3000000 /dev/zero > \"$4/m.safetensors\"\n");
  ASSERT_TRUE(models::install_model(state_, request("gemma")));
  auto entry = registry()["models"][0];
  EXPECT_EQ(entry["id"], "gemma");
  EXPECT_EQ(entry["path"], (models() / "gemma").string());
  EXPECT_EQ(entry["approxMB"], 3);  // measured: 3,000,002 bytes
  EXPECT_EQ(entry["source"], "hf:mlx-community/gemma");
  EXPECT_FALSE(state_.running("req-gemma"));

  auto progress = models::install_progress("gemma");
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->bytes, 3000002u);
  EXPECT_TRUE(progress->done);
  EXPECT_EQ(models::to_json(*progress).dump(), R"({"bytes":3000002,"done":true})");
  // An unsafe name is an error, but a safe name with nothing downloaded yet simply reports 0
  // bytes.
  EXPECT_EQ(models::install_progress("Bad").error(), "unsafe model name: Bad");
  EXPECT_EQ(models::install_progress("never")->bytes, 0u);

  EXPECT_EQ(models::install_model(state_, request("gemma")).error(), "gemma is already installed.");
}

TEST_F(ModelInstallTest, RefusalsAndFailuresBeforeAndAfterTheDownload) {
  // No hf tool exists yet, and still the first two calls report the repo id and the name. Both
  // checks therefore come before the search for the tool.
  EXPECT_EQ(models::install_model(state_, {"r", "nope", "a", {}, false}).error(),
            "not a Hugging Face repo id (owner/name): nope");
  EXPECT_EQ(models::install_model(state_, {"r", "o/n", "../x", {}, false}).error(), "unsafe model name: ../x");
  EXPECT_EQ(models::install_model(state_, request("a")).error(), models::kNoHfTool);

  // Exit 0 without weights: nothing registered.
  fake_hf("mkdir -p \"$4\" && printf '{}' > \"$4/config.json\"\n");
  EXPECT_EQ(models::install_model(state_, request("a", 5)).error(), models::kDownloadIncomplete);
  EXPECT_TRUE(registry()["models"].empty());

  // A failure names the last four lines of the tool's error output.
  fake_hf("printf 'one\\ntwo\\r\\n\\nfour\\nfive\\n' >&2; exit 3\n");
  EXPECT_EQ(models::install_model(state_, request("a")).error(),
            "the download failed or was cancelled — two ·  · four · five");
  // Without any error output the message ends early, with no dash and no tail.
  fake_hf("exit 1\n");
  EXPECT_EQ(models::install_model(state_, request("a")).error(), "the download failed or was cancelled");
}

TEST_F(ModelInstallTest, CancelKillsTheDownloadAndItsHelpers) {
  // The tool starts a helper that would hold the pipes open for a minute.
  fake_hf("echo 'fetching weights' >&2\ntouch \"$HOME/started\"\nsleep 60 &\nwait\n");
  // install_model() blocks until the download ends, so it needs its own thread to leave this one
  // free to cancel.
  auto install = std::async(std::launch::async, [&] { return models::install_model(state_, request("slow")); });
  // Waits, for about ten seconds at most, until the install is listed as running and the script
  // has got past its marker.
  for (int i = 0; i < 2000 && !(state_.running("req-slow") && fs::exists(home_ / "started")); ++i) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(state_.running("req-slow"));
  state_.cancel("req-slow");
  // The id is gone as soon as cancel() returns, even before the install thread has finished.
  EXPECT_FALSE(state_.running("req-slow"));
  // The helper inherits the output pipes. If only the script were killed, reading them to the end
  // would last until the sleep is over.
  auto result = install.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the download failed or was cancelled — fetching weights");
  EXPECT_TRUE(registry()["models"].empty());
  state_.cancel("never-started");  // nothing to do, no failure
}

// A final newline doesn't add an empty last line, and a carriage return before a newline is
// dropped. Of five lines, the first one goes.
TEST(ModelInstallTail, LastFourLines) {
  EXPECT_EQ(models::error_tail(""), "");
  EXPECT_EQ(models::error_tail("a\n"), "a");
  EXPECT_EQ(models::error_tail("a\r\nb"), "a · b");
  EXPECT_EQ(models::error_tail("1\n2\n3\n4\n5\n"), "2 · 3 · 4 · 5");
}

TEST_F(ModelInstallTest, UninstallRemovesOnlyTheModelsOwnFolder) {
  installed("keep");
  installed("gone");
  ASSERT_TRUE(models::uninstall_model("gone"));
  EXPECT_FALSE(fs::exists(models() / "gone"));
  EXPECT_TRUE(fs::exists(models() / "keep/config.json"));
  ASSERT_EQ(registry()["models"].size(), 1u);
  EXPECT_EQ(models::uninstall_model("gone").error(), "gone isn't installed.");

  // A folder already deleted by hand: the entry goes, the reply is null.
  installed("manual");
  fs::remove_all(models() / "manual");
  EXPECT_TRUE(models::uninstall_model("manual"));
}

// Four entries whose path is not simply their own real folder: one outside the store, one that is
// another model's folder, one that reaches that folder through "..", and one that is a link. Each
// must be refused with its files and its entry left in place.
TEST_F(ModelInstallTest, UninstallRefusesPathsThatAreNotTheModelsOwnFolder) {
  home_.write("precious/file", "data");
  home_.write(".tavrin/ai/models/victim/config.json", "{}");
  installed("outside", "mlx", (home_ / "precious").string());
  installed("other", "mlx", (models() / "victim").string());
  installed("dotdot", "mlx", (models() / "../models/victim").string());
  // models/linked is a link to a folder outside the store's models.
  home_.write(".tavrin/ai/elsewhere/config.json", "{}");
  // This entry is written by hand because installed() would create a real folder where the link
  // has to go.
  base::Json r = registry();
  r["models"].push_back({{"id", "linked"}, {"provider", "mlx"}, {"path", (models() / "linked").string()}});
  home_.write(".tavrin/ai/registry.json", r.dump());
  fs::create_symlink(home_ / ".tavrin/ai/elsewhere", models() / "linked");

  for (const char* id : {"outside", "other", "dotdot", "linked"}) {
    auto refused = models::uninstall_model(id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error(),
              std::string(id) + "'s registry path isn't inside the local models store — refusing to remove it.");
  }
  // A refusal must come before any change, so all four entries are still there.
  EXPECT_EQ(registry()["models"].size(), 4u);
  EXPECT_TRUE(fs::exists(home_ / "precious/file"));
  EXPECT_TRUE(fs::exists(models() / "victim/config.json"));
  EXPECT_TRUE(fs::exists(home_ / ".tavrin/ai/elsewhere/config.json"));
  // As a folder name, "." would stand for the models folder itself, with every model in it.
  EXPECT_EQ(models::uninstall_model(".").error(), "unsafe model name: .");

  base::Json no_path = registry();
  no_path["models"].push_back({{"id", "nopath"}});
  home_.write(".tavrin/ai/registry.json", no_path.dump());
  EXPECT_EQ(models::uninstall_model("nopath").error(), models::kNoPathOnDisk);
  // `models` is an object here instead of an array, which is reported as an error and not taken
  // for an empty list.
  home_.write(".tavrin/ai/registry.json", R"({"models": {}})");
  EXPECT_EQ(models::uninstall_model("x").error(), "registry has no models array");
}

class DefaultModelTest : public ModelInstallTest {
 protected:
  // The base constructor has already set HOME and PATH, so the fake systemctl written here is the
  // one that gets found.
  DefaultModelTest() {
    unit_ = home_ / ".config/systemd/user" / models::kMlxUnitName;
    // systemctl records its arguments; "fail" in $HOME/systemctl-fails makes it fail.
    write_program(home_ / "bin/systemctl",
                  "#!/bin/sh\necho \"$*\" >> \"$HOME/systemctl.log\"\n"
                  "if [ -f \"$HOME/systemctl-fails\" ]; then echo 'Failed to restart: unit masked' >&2; exit 1; fi\n");
  }
  // Makes "first" the default. The ExecStart line is there so that a test can check that an edit
  // leaves the other lines alone.
  void write_unit() {
    home_.write(".config/systemd/user/com.velkin.tavrin-mlx.service",
                "[Unit]\nDescription=MLX\n[Service]\nEnvironment=TAVRIN_MLX_MODEL=" + (models() / "first").string() +
                    "\nExecStart=/opt/mlx\n");
  }
  // An empty string means that systemctl was never called, since the fake writes a line at each
  // call.
  std::string log() { return fs::exists(home_ / "systemctl.log") ? home_.read("systemctl.log") : ""; }
  fs::path unit_;
};

TEST_F(DefaultModelTest, SetDefaultEditsTheUnitAndReloadsTheServer) {
  installed("first");
  installed("second");
  write_unit();
  EXPECT_EQ(models::default_model(), (models() / "first").string());
  // The default model can't be removed, so the unit isn't left pointing to a deleted folder.
  EXPECT_EQ(models::uninstall_model("first").error(), models::kIsDefault);

  ASSERT_TRUE(models::set_default_model("second"));
  // The unit receives the resolved path, so the expected value has to be made canonical too, in
  // case the temporary folder lies behind a link.
  EXPECT_EQ(models::default_model(), fs::canonical(models() / "second").string());
  // The order matters: systemd picks up an edited unit file at daemon-reload, so a restart before
  // it would still use the old model.
  EXPECT_EQ(log(), "--user daemon-reload\n--user restart com.velkin.tavrin-mlx.service\n");
  EXPECT_NE(home_.read(".config/systemd/user/com.velkin.tavrin-mlx.service").find("ExecStart=/opt/mlx\n"),
            std::string::npos);

  // A failed reload keeps the edited unit and says so.
  home_.write("systemctl-fails", "");
  EXPECT_EQ(models::set_default_model("first").error(),
            "activated, but the server didn't reload (Failed to restart: unit masked) — it'll switch on the next "
            "restart.");
  EXPECT_EQ(models::default_model(), fs::canonical(models() / "first").string());

  // No systemctl on PATH: said so, the unit keeps its edit.
  fs::remove(home_ / "bin/systemctl");
  testing_support::ScopedEnv bare_path;
  // Removing the fake isn't enough, because /usr/bin or /bin may hold a real systemctl; PATH is
  // cut down to the now empty bin folder.
  bare_path.set("PATH", (home_ / "bin").string());
  auto missing = models::set_default_model("second");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("systemctl: ")) << missing.error();
  EXPECT_EQ(models::default_model(), fs::canonical(models() / "second").string());
}

// No unit is written in this test, so "mlxone", which passes the checks on the model itself, fails
// on the missing unit. The other three fail earlier: wrong provider, no entry, and a path that
// doesn't exist.
TEST_F(DefaultModelTest, RefusalsTouchNothing) {
  installed("gguf", "llamacpp");
  installed("mlxone");
  installed("stray", "mlx", "/nonexistent/stray");
  EXPECT_EQ(models::set_default_model("gguf").error(), models::kNotMlx);
  EXPECT_EQ(models::set_default_model("absent").error(), "absent isn't installed.");
  EXPECT_EQ(models::set_default_model("stray").error(), "that isn't an installed local model: stray");
  EXPECT_EQ(models::set_default_model("mlxone").error(), models::kNoMlxUnit);
  EXPECT_FALSE(models::default_model());
  // An empty log shows that no refusal got as far as calling systemctl.
  EXPECT_EQ(log(), "");
}

}  // namespace
