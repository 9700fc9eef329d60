#include "organizer/chat_completions.h"

#include <fmt/format.h>

#include <cstdlib>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "models/model_servers.h"
#include "platform/http_post.h"

namespace organizer::chat {

namespace {

constexpr std::chrono::milliseconds kOpenAiTimeout{120'000};
// One line of a streamed reply beyond this is not a model's piece, and a
// reply beyond the second is a server that does not stop.
constexpr std::size_t kLongestLine = 1u << 20;
constexpr std::size_t kLongestReply = 16u << 20;

std::string_view base_endpoint(std::string_view endpoint) {
  while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
  return endpoint;
}

// The float as its shortest decimal text reads, so 0.4 is sent as 0.4.
double json_number(float value) { return std::strtod(fmt::format("{}", value).c_str(), nullptr); }

std::string openai_image_url(const std::string& image) {
  if (image.starts_with("data:")) return image;
  return "data:image/png;base64," + image;
}

std::string generate_image(const std::string& image) {
  std::size_t marker = image.find("base64,");
  if (marker == std::string::npos) return image;
  std::string_view before = std::string_view(image).substr(0, marker);
  if (before.size() >= 5 && before.starts_with("data:")) return image.substr(marker + 7);
  return image;
}

// A status outside 200-299 is a failed request; a redirect is named as one,
// since where it points is never followed. The server's own "error" text,
// when its body carries one, says what went wrong.
std::string status_cause(int status, std::string_view body) {
  if (status >= 300 && status < 400) return fmt::format("HTTP {}, a redirect chat does not follow", status);
  auto parsed = base::parse_strict(body, {.allow_duplicate_keys = true});
  if (parsed && parsed->is_object()) {
    auto error = parsed->find("error");
    if (error != parsed->end() && error->is_string() && base::is_valid_utf8(error->get_ref<const std::string&>())) {
      return fmt::format("HTTP {}: {}", status, error->get_ref<const std::string&>());
    }
  }
  return fmt::format("HTTP {}", status);
}

bool success(int status) { return status >= 200 && status < 300; }

platform::HttpPoster& http_of(const ModelServerSeams& seams) {
  return seams.http != nullptr ? *seams.http : platform::system_http_poster();
}

std::string unreachable(std::string_view cause, std::string_view endpoint) {
  return fmt::format("local model unreachable ({}) — is it running on {}?", cause, endpoint);
}

platform::HttpPostRequest json_post(std::string url, const base::OrderedJson& body) {
  platform::HttpPostRequest post;
  post.url = std::move(url);
  post.headers = {{"Content-Type", "application/json"}};
  post.body = body.dump(-1, ' ', false, base::OrderedJson::error_handler_t::replace);
  post.loopback_only = true;
  return post;
}

// The pieces of a streamed reply, fed the body as it arrives.
class StreamReader {
 public:
  StreamReader(const TokenSink& on_token, const StopCheck& stop) : on_token_(on_token), stop_(stop) {}

  // False once the transfer should end (done, an error or a stop).
  bool feed(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t start = 0;
    while (!finished()) {
      std::size_t end = pending_.find('\n', start);
      if (end == std::string::npos) break;
      line(std::string_view(pending_).substr(start, end - start));
      start = end + 1;
    }
    pending_.erase(0, start);
    if (!finished() && pending_.size() > kLongestLine) {
      error_ = fmt::format("a line of the reply is longer than {} bytes", kLongestLine);
    }
    return !finished();
  }

  // The body ended: a last line without its newline still counts.
  void end_of_body() {
    if (!finished() && !pending_.empty()) line(pending_);
    pending_.clear();
  }

  bool finished() const { return done_ || stopped_ || error_ || model_error_; }
  bool done() const { return done_; }
  bool stopped() const { return stopped_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& model_error() const { return model_error_; }
  std::string take_reply() { return std::move(reply_); }

 private:
  void line(std::string_view raw) {
    // A cancel drops the line just read.
    if (stop_ && stop_()) {
      stopped_ = true;
      return;
    }
    if (!base::is_valid_utf8(raw)) {
      error_ = "the reply is not UTF-8 text";
      return;
    }
    std::string_view text = base::trim(raw);
    if (text.empty()) return;
    auto parsed = base::parse_strict(text, {.allow_duplicate_keys = true});
    if (!parsed || !parsed->is_object()) return;
    const base::Json& object = *parsed;
    if (auto e = object.find("error"); e != object.end() && e->is_string()) {
      model_error_ = e->get<std::string>();
      return;
    }
    if (auto r = object.find("response"); r != object.end() && r->is_string()) {
      const auto& piece = r->get_ref<const std::string&>();
      if (!piece.empty()) {
        if (reply_.size() + piece.size() > kLongestReply) {
          error_ = fmt::format("the reply is longer than {} bytes", kLongestReply);
          return;
        }
        reply_ += piece;
        if (on_token_) on_token_(piece);
      }
    }
    if (auto d = object.find("done"); d != object.end() && d->is_boolean() && d->get<bool>()) done_ = true;
  }

  const TokenSink& on_token_;
  const StopCheck& stop_;
  std::string pending_;
  std::string reply_;
  bool done_ = false;
  bool stopped_ = false;
  std::optional<std::string> error_;
  std::optional<std::string> model_error_;
};

}  // namespace

std::string prompt_transcript(const std::vector<WireMsg>& messages) {
  if (messages.size() == 1 && messages.front().role == "user") return messages.front().content;
  std::string prompt;
  for (const WireMsg& message : messages) {
    std::string_view label = "User";
    if (message.role == "system") label = "System";
    if (message.role == "assistant") label = "Assistant";
    prompt += label;
    prompt += ": ";
    prompt += message.content;
    prompt += "\n\n";
  }
  prompt += "Assistant:";
  return prompt;
}

base::OrderedJson openai_body(const CompletionRequest& request) {
  base::OrderedJson messages = base::OrderedJson::array();
  for (const WireMsg& message : request.messages) {
    base::OrderedJson one;
    one["role"] = message.role;
    if (message.images.empty()) {
      one["content"] = message.content;
    } else {
      base::OrderedJson content = base::OrderedJson::array();
      content.push_back({{"type", "text"}, {"text", message.content}});
      for (const std::string& image : message.images) {
        content.push_back({{"type", "image_url"}, {"image_url", {{"url", openai_image_url(image)}}}});
      }
      one["content"] = std::move(content);
    }
    messages.push_back(std::move(one));
  }
  base::OrderedJson body;
  body["model"] = request.model;
  body["stream"] = false;
  body["temperature"] = json_number(request.temperature);
  body["max_tokens"] = request.max_tokens;
  body["messages"] = std::move(messages);
  return body;
}

base::OrderedJson generate_body(const CompletionRequest& request, bool stream) {
  base::OrderedJson body;
  body["model"] = request.model;
  body["stream"] = stream;
  body["prompt"] = prompt_transcript(request.messages);
  body["options"] = {{"temperature", json_number(request.temperature)}, {"num_predict", request.max_tokens}};
  base::OrderedJson images = base::OrderedJson::array();
  for (const WireMsg& message : request.messages) {
    for (const std::string& image : message.images) images.push_back(generate_image(image));
  }
  if (!images.empty()) body["images"] = std::move(images);
  if (request.format_json) body["format"] = "json";
  return body;
}

base::Result<std::string> messages_openai(const CompletionRequest& request, const ModelServerSeams& seams) {
  if (request.endpoint.find(models::kLlamaCppPort) != std::string::npos) {
    if (seams.wake_llamacpp) {
      seams.wake_llamacpp();
    } else {
      models::wake_llamacpp();
    }
  }
  std::string_view base = base_endpoint(request.endpoint);
  platform::HttpPostRequest post = json_post(std::string(base) + std::string(models::kOpenAiChatPath),
                                             openai_body(request));
  post.timeout = kOpenAiTimeout;
  if (endpoint_is_local(base)) {
    if (auto key = models::api_key()) post.headers.emplace_back("Authorization", "Bearer " + *key);
  }
  auto unreachable_openai = [&](std::string_view cause) {
    return base::fail(fmt::format("model unreachable ({}) — endpoint {}", cause, request.endpoint));
  };
  auto response = http_of(seams).post(post);
  if (!response) return unreachable_openai(response.error());
  if (!success(response->status)) return unreachable_openai(status_cause(response->status, response->body));
  auto parsed = base::parse_strict(response->body, {.allow_duplicate_keys = true});
  if (!parsed) return base::fail("bad model response: " + parsed.error());
  const base::Json* content = nullptr;
  if (parsed->is_object()) {
    auto choices = parsed->find("choices");
    if (choices != parsed->end() && choices->is_array() && !choices->empty() && choices->at(0).is_object()) {
      auto message = choices->at(0).find("message");
      if (message != choices->at(0).end() && message->is_object()) {
        auto found = message->find("content");
        if (found != message->end()) content = &*found;
      }
    }
  }
  if (content == nullptr || !content->is_string()) return std::string();
  return std::string(base::trim(content->get_ref<const std::string&>()));
}

base::Result<std::string> messages_generate(const CompletionRequest& request, const ModelServerSeams& seams) {
  std::string_view base = base_endpoint(request.endpoint);
  platform::HttpPostRequest post =
      json_post(std::string(base) + std::string(models::kGeneratePath), generate_body(request, false));
  post.timeout = request.timeout;
  auto response = http_of(seams).post(post);
  if (!response) return base::fail(unreachable(response.error(), request.endpoint));
  if (!success(response->status)) return base::fail(unreachable(status_cause(response->status, response->body), request.endpoint));
  auto parsed = base::parse_strict(response->body, {.allow_duplicate_keys = true});
  if (!parsed) return base::fail("bad model response: " + parsed.error());
  if (!parsed->is_object()) return std::string();
  auto found = parsed->find("response");
  if (found == parsed->end() || !found->is_string()) return std::string();
  return std::string(base::trim(found->get_ref<const std::string&>()));
}

base::Result<std::string> messages_generate_stream(const CompletionRequest& request, const TokenSink& on_token,
                                                   const StopCheck& stop, const ModelServerSeams& seams) {
  std::string_view base = base_endpoint(request.endpoint);
  platform::HttpPostRequest post =
      json_post(std::string(base) + std::string(models::kGeneratePath), generate_body(request, true));
  post.timeout = request.timeout;
  post.idle_timeout = request.idle_timeout;
  StreamReader reader(on_token, stop);
  platform::KeepGoing keep_going;
  if (stop) keep_going = [&stop] { return !stop(); };
  auto end = http_of(seams).post_streamed(
      post, [&reader](std::string_view bytes) { return reader.feed(bytes); }, keep_going);
  if (!end) return base::fail(unreachable(end.error(), request.endpoint));
  bool whole_body = success(end->status) && !end->stopped && !end->broken;
  if (whole_body && !reader.finished()) reader.end_of_body();
  if (reader.model_error()) return base::fail("model error: " + *reader.model_error());
  if (reader.error()) return base::fail(reply_broke_off(*reader.error(), request.endpoint));
  if (reader.done()) return reader.take_reply();
  // A cancel, whether it came between lines, while the server was silent or
  // before it answered at all.
  if (reader.stopped() || end->stopped) return reader.take_reply();
  if (!success(end->status)) return base::fail(unreachable(status_cause(end->status, end->error_body), request.endpoint));
  if (end->broken) return base::fail(reply_broke_off(*end->broken, request.endpoint));
  return base::fail(reply_broke_off(kEndedEarly, request.endpoint));
}

std::string reply_broke_off(std::string_view cause, std::string_view endpoint) {
  return fmt::format("local model reply broke off ({}) — is it still running on {}?", cause, endpoint);
}

std::string cloud_endpoint_refused(std::string_view endpoint) {
  return fmt::format(
      "cloud model endpoints are unavailable — chat only talks to on-device model servers (refused \"{}\").",
      endpoint);
}

base::Result<std::string> ask_local_model(const LocalAsk& ask, const ModelServerSeams& seams) {
  if (!endpoint_is_local(ask.endpoint)) return base::fail(cloud_endpoint_refused(ask.endpoint));
  CompletionRequest request;
  request.endpoint = ask.endpoint;
  request.model = ask.model;
  request.messages = {WireMsg{"user", ask.prompt, {}}};
  request.format_json = ask.format_json;
  request.max_tokens = ask.max_tokens;
  request.temperature = ask.temperature;
  request.timeout = ask.timeout;
  return messages_generate(request, seams);
}

}  // namespace organizer::chat
