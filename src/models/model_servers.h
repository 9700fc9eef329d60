#pragma once
// The on-device model servers as the application uses them. The servers run
// outside the application (the MLX server and the llama.cpp server as
// systemd user units, others such as Ollama wherever the registry says); the
// application only talks to them:
//   - OpenAI-style servers answer POST kOpenAiChatPath and may want the
//     bearer key of the store's ".api-key" file;
//   - prompt-style servers answer POST kGeneratePath, whole or as one JSON
//     object a line;
//   - the llama.cpp server's unit is started on demand before an
//     OpenAI-style request to its port.
// The requests themselves are built in organizer/chat_completions.h.
#include <optional>
#include <string>
#include <string_view>

namespace models {

inline constexpr std::string_view kOpenAiChatPath = "/v1/chat/completions";
inline constexpr std::string_view kGeneratePath = "/api/generate";

inline constexpr std::string_view kLlamaCppUnitName = "com.velkin.tavrin-llamacpp.service";
// An endpoint whose text holds this is served by the llama.cpp unit.
inline constexpr std::string_view kLlamaCppPort = "11436";

// The trimmed content of "<store root>/.api-key", read afresh each call;
// none without a home, when the file cannot be read, or when it is blank.
std::optional<std::string> api_key();

// `systemctl --user start` of the llama.cpp unit (systemctl found on PATH),
// waited for at most 15 s. Its outcome is ignored: a server that does not
// come up shows as unreachable in the request that follows.
void wake_llamacpp();

}  // namespace models
