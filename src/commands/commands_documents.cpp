// Documents turned into editable copies: corpus_convert_document. The work
// runs on the blocking pool; its body is in documents/.
#include "commands/command_table.h"
#include "documents/document_convert.h"
#include "store/corpus_state.h"

namespace commands {

namespace {

// The converter registered for the process (tests register a stand-in);
// else LibreOffice as installed right now, so an installation made while
// the application runs is used at once.
Reply convert_document(Call& call) {
  auto registry = call.state<store::CorpusState>("state");
  if (!registry) return std::unexpected(std::move(registry.error()));
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id.error()));
  std::shared_ptr<documents::OfficeConverter> registered =
      call.host().states().find<documents::OfficeConverter>();
  const documents::OfficeConverter converter =
      registered ? *registered : documents::system_office_converter();
  auto copy = documents::convert_document(**registry, *id, converter);
  if (!copy) return std::unexpected(std::move(copy.error()));
  return base::OrderedJson(*copy);
}

}  // namespace

void register_document_commands(CommandTable& table) {
  table.add("corpus_convert_document", std::string(documents::kConversionWorkerFailed), convert_document);
}

}  // namespace commands
