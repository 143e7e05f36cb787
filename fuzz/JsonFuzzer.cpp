// JsonObject::Parse on arbitrary reply texts, then the reads the online
// service makes of a reply: counts and texts along a path; then the writes
// along that path that keep the member order, the member names and the
// serialised text. A reply comes from a server the program does not control,
// so none of it may crash or hang.
#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "script/JsonObject.h"
#include "script/ScriptEngine.h"

namespace {
Text NoNul(std::string s) { return s.substr(0, s.find('\0')); }
}  // namespace

// The script engine needs an application object, made once for the run. It
// runs here, not in the script helper, so that the fuzzer sees every crash of
// the engine and of the code around it, at the speed of a call.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication application(*argc, *argv);
  RunScriptsInProcess(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int index = input.ConsumeIntegralInRange<int>(-1, 3);
  const Text path = NoNul(input.ConsumeRandomLengthString(24));
  const Text reply = NoNul(input.ConsumeRemainingBytesAsString());

  JsonObject json;
  json.Parse(reply);
  const int count = json.GetCount("study");
  json.GetCount();
  json.GetCount(path);
  json.GetText(path);
  for (int i = 0; i < count && i < 3; ++i) {
    const Text element = "study[" + std::to_string(i) + "]";
    json.GetText(element + ".subject");
    json.GetText(element + ".ID");
  }
  json.GetText("study[" + std::to_string(index) + "]", true);
  json.ToText();

  std::vector<Text> names;
  const int named = json.GetMemberNames(names, path);
  FUZZ_CHECK(named == static_cast<int>(names.size()));
  json.SetProperty(path, "v");
  json.SetNumber(path, index);
  json.SetPropertyJson(path, R"({"k":1,"0":2})");
  json.GetMemberNames(names, path);
  json.DeleteProperty(path);
  json.SetElement(index, "[1]", true);
  json.GetMemberNames(names);
  json.ToText();
  return 0;
}
