#pragma once
// A JSON document held inside a private script engine (QJSEngine, run in the
// script helper process, see ScriptEngine.h): every operation sends a short
// script to the engine and turns its answer into a text, a number or a truth
// value. Paths are script member expressions relative to the document
// ("study[2].id"). Texts in and out are GBK. An object belongs to the thread
// that made it; copies share the engine and so the document. No operation
// throws: a script error, a runaway script (cut off after 5 seconds), an
// engine that crashed or a missing engine gives the empty answer of its kind.
//
// As the classic script engine the replies were written for did, with its
// json2 serialiser: members are listed (GetMemberNames) and serialised
// (ToText, GetPropertyJson, GetText with asJson) in the order they were added,
// names like array indices ("1") included (but see ParseJson), and the text
// is json2's byte for byte (see the prelude in JsonObject.cpp). Where a script
// of the caller's own, rather than a JSON text or this object's operations,
// adds a member named like an index to an object, that member is listed
// first, as the engine lists it.
#include <memory>
#include <vector>

#include "text/Text.h"

// Type codes of GetType and Reset.
enum class JsonType : int {
  Other = -1,
  Null = 0,
  Boolean = 1,
  Number = 2,
  Object = 4,
  Array = 5,
  String = 6,
};

class ScriptEngine;

class JsonObject {
 public:
  JsonObject();
  ~JsonObject();
  JsonObject(const JsonObject& other);
  JsonObject& operator=(const JsonObject& other);

  void CreateEngine();
  // Loads the text as the document. A text holding arrays of more than
  // 100,000 elements open at once is refused (false, the document null): the
  // engine would run out of stack on it and end the process it runs in.
  bool Parse(const Text& text);
  // Loads the text as the document only when it is JSON: read by the engine's
  // JSON reader, never run. False, the document null, for any other text and
  // for one Parse refuses. For reading by path: it keeps no member order of
  // its own, so members named like array indices are listed first.
  bool ParseJson(const Text& text);
  Text ToText();
  void SetProperty(const Text& path, const Text& value, bool asJson = false);
  void SetPropertyJson(const Text& path, const Text& text);
  void SetNumber(const Text& path, double number);
  double GetNumber(const Text& path);
  Text GetPropertyJson(const Text& path);
  Text GetText(const Text& path, bool asJson = false);
  // GetText of each path, the paths that only name members and number
  // elements ("study[3].id") read from the engine in one call.
  std::vector<Text> GetTexts(const std::vector<Text>& paths);
  JsonObject GetObject(const Text& path);
  int GetCount(const Text& path = {});
  void AddElement(const Text& value, const Text& path = {}, bool asJson = false);
  JsonObject GetElementObject(int index, const Text& path = {});
  Text GetElementText(int index, const Text& path = {}, bool asJson = false);
  void SetElement(int index, const Text& value, bool asJson = false);
  void RemoveElement(int index);
  void RemoveElementAt(const Text& path);
  void DeleteProperty(const Text& path);
  void Reset(JsonType type);
  void SetValue(const Text& value, bool asJson = false);
  bool HasProperty(const Text& path);
  int GetMemberNames(std::vector<Text>& names, const Text& path = {});
  JsonType GetType(const Text& path = {});
  void Clear();
  std::shared_ptr<ScriptEngine> GetEngine();

 private:
  Text docName_;
  std::shared_ptr<ScriptEngine> engine_;
};
