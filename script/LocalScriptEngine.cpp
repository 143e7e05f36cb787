#include "script/LocalScriptEngine.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "script/ResidentMemory.h"
#include "text/GbkCodec.h"

namespace {

// How often a long run is looked at; runs shorter than this cost nothing.
constexpr std::chrono::milliseconds kLookInterval{50};

}  // namespace

// Interrupts the engine when a run outlives the time limit or makes the
// process grow by more than the memory limit (a script that only piles up
// data would otherwise take all the memory there is before its time is up).
// Its thread only ever calls QJSEngine::setInterrupted, the one call the
// engine allows from another thread; arming and disarming share a lock with
// it, so it can never fire for a run that has already ended.
class LocalScriptEngine::Watchdog {
 public:
  Watchdog(QJSEngine* engine, Limits limits)
      : engine_(engine), limits_(limits), thread_([this] { Watch(); }) {}

  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void Arm() {
    {
      std::lock_guard lock(mutex_);
      armed_ = true;
      fired_ = false;
      deadline_ = std::chrono::steady_clock::now() + limits_.time;
      baseline_ = 0;
    }
    wake_.notify_one();
  }

  // True when the run was interrupted; the engine is then still interrupted
  // and the caller lets it run again.
  bool Disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    return std::exchange(fired_, false);
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (!armed_) {
        wake_.wait(lock);
        continue;
      }
      const auto look = std::min(deadline_, std::chrono::steady_clock::now() + kLookInterval);
      if (wake_.wait_until(lock, look) == std::cv_status::no_timeout || stop_ || !armed_) {
        continue;  // disarmed, re-armed or stopped meanwhile
      }
      // The memory the run started from is taken at its first look, so
      // short runs never read it.
      const std::size_t resident = ResidentBytes();
      if (baseline_ == 0) baseline_ = resident;
      const bool tooLong = std::chrono::steady_clock::now() >= deadline_;
      const bool tooBig = resident > baseline_ && resident - baseline_ > limits_.memoryGrowth;
      if (tooLong || tooBig) {
        engine_->setInterrupted(true);
        fired_ = true;
        armed_ = false;
      }
    }
  }

  QJSEngine* engine_;
  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool armed_ = false;
  bool fired_ = false;
  bool stop_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::size_t baseline_ = 0;
  std::thread thread_;  // last: started once everything above exists
};

LocalScriptEngine::LocalScriptEngine() : LocalScriptEngine(Limits{}) {}

LocalScriptEngine::LocalScriptEngine(Limits limits) : owner_(std::this_thread::get_id()) {
  // QJSEngine ends the process when there is no application object.
  if (!QCoreApplication::instance()) return;
  try {
    engine_ = std::make_unique<QJSEngine>();
    textOf_ = std::make_unique<QJSValue>(engine_->evaluate(
        "(function (v) { try { return [String(v)]; } catch (e) { return null; } })"));
    // Reads a batch of member paths, given as one JSON text (see PathsJson),
    // each member into `out` as soon as it is read, `fail` for one whose
    // reading threw. Within one try for the whole batch, not one for each
    // member: entering a try costs this engine more than the reading.
    memberOf_ = std::make_unique<QJSValue>(engine_->evaluate(
        "(function (all, out, fail) { var batch = JSON.parse(all), names = batch[0],"
        " paths = batch[1], g = this, m = 0; while (m < paths.length) { try {"
        " for (; m < paths.length; m++) { var p = paths[m], v = g;"
        " for (var i = 0; i < p.length; i++) { var k = p[i]; v = v[k < 0 ? names[-1 - k] : k]; }"
        " out[m] = v; } } catch (e) { out[m++] = fail; } } })"));
    watchdog_ = std::make_unique<Watchdog>(engine_.get(), limits);
  } catch (...) {
    // No memory or no thread left: no engine, and the object answers empty.
    GiveUp();
  }
}

LocalScriptEngine::~LocalScriptEngine() {
  // The watchdog and the functions go first: they hold on to the engine.
  watchdog_.reset();
  textOf_.reset();
  memberOf_.reset();
  engine_.reset();
}

bool LocalScriptEngine::IsUsable() const { return engine_ != nullptr; }

bool LocalScriptEngine::AddCode(const Text& code) { return Run(code, Kind::Discard).has_value(); }

void LocalScriptEngine::Eval(const Text& expression) { Run(expression, Kind::Discard); }

Text LocalScriptEngine::EvalText(const Text& expression) {
  auto answer = Run(expression, Kind::Text);
  return answer ? std::move(answer->text) : Text();
}

double LocalScriptEngine::EvalNumber(const Text& expression) {
  auto answer = Run(expression, Kind::Number);
  return answer ? answer->number : 0;
}

bool LocalScriptEngine::EvalBool(const Text& expression) {
  auto answer = Run(expression, Kind::Bool);
  return answer && answer->truth;
}

std::optional<LocalScriptEngine::Answer> LocalScriptEngine::Run(const Text& script, Kind kind) {
  if (!engine_ || std::this_thread::get_id() != owner_) return std::nullopt;
  std::optional<Answer> answer;
  try {
    const QString program = GbkToQString(script);
    watchdog_->Arm();
    {
      // A thrown value that is no Error object still leaves a stack trace;
      // an interrupted run leaves an Error without one.
      QStringList trace;
      const QJSValue value = engine_->evaluate(program, QString(), 1, &trace);
      if (trace.isEmpty() && !value.isError()) {
        answer = Convert(value, kind);
      }
    }
    if (watchdog_->Disarm()) {
      engine_->setInterrupted(false);
      answer.reset();
    }
  } catch (...) {
    // Out of memory inside the engine (std::bad_alloc is all it throws).
    GiveUp();
    return std::nullopt;
  }
  return answer;
}

namespace {

// An element number as the engine writes it: digits, no leading zero.
bool IsElementNumber(const Text& step) {
  return !step.empty() && step.size() <= 9 &&
         std::all_of(step.begin(), step.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         (step[0] != '0' || step.size() == 1);
}

void AppendJsonText(QString& json, const Text& text) {
  // Member names are nearly always ASCII, which GBK leaves as it is.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  json += QLatin1Char('"');
  for (const QChar c : ascii ? QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()))
                             : GbkToQString(text)) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
      json += QLatin1Char('\\');
      json += c;
    } else if (c.unicode() < 0x20) {
      json += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    } else {
      json += c;
    }
  }
  json += QLatin1Char('"');
}

// The paths as one JSON text, [names, paths]: each name once, and each path
// its steps, an element number as itself and a name k as -1 - k. A number and
// its text name the same member; and a name the engine has looked up once
// is found again at once, where a text of the same letters is looked up anew.
QString PathsJson(const std::vector<std::vector<Text>>& paths) {
  std::map<Text, int> numbers;
  QString names = QStringLiteral("[");
  QString steps = QStringLiteral("[");
  for (std::size_t m = 0; m < paths.size(); ++m) {
    steps += m > 0 ? QStringLiteral(",[") : QStringLiteral("[");
    for (std::size_t i = 0; i < paths[m].size(); ++i) {
      const Text& step = paths[m][i];
      if (i > 0) steps += QLatin1Char(',');
      if (IsElementNumber(step)) {
        steps += QLatin1StringView(step.data(), static_cast<qsizetype>(step.size()));
        continue;
      }
      const auto [at, added] = numbers.emplace(step, static_cast<int>(numbers.size()));
      if (added) {
        if (at->second > 0) names += QLatin1Char(',');
        AppendJsonText(names, step);
      }
      steps += QString::number(-1 - at->second);
    }
    steps += QLatin1Char(']');
  }
  return QLatin1Char('[') + names + QStringLiteral("],") + steps + QStringLiteral("]]");
}

}  // namespace

std::vector<std::optional<ScriptEngine::Member>> LocalScriptEngine::ReadMembers(
    const std::vector<std::vector<Text>>& paths) {
  std::vector<std::optional<Member>> members(paths.size());
  if (!engine_ || std::this_thread::get_id() != owner_ || paths.empty()) return members;
  try {
    // One call of the script for the whole batch: a call into the engine for
    // each member, with an array of its steps, cost more than the reading.
    const QJSValue out = engine_->newArray(0);
    const QJSValue fail = engine_->newObject();
    const QJSValue all(PathsJson(paths));
    watchdog_->Arm();
    memberOf_->callWithInstance(engine_->globalObject(), {all, out, fail});
    // The watchdog's stop ends the batch: the members read before it stand;
    // the one it cut short and those after it were never written.
    const bool struck = engine_->isInterrupted();
    const std::size_t written =
        std::min<std::size_t>(paths.size(), out.property(QStringLiteral("length")).toUInt());
    for (std::size_t m = 0; m < written; ++m) {
      const QJSValue value = out.property(static_cast<quint32>(m));
      if (value.strictlyEquals(fail)) continue;
      if (value.isNumber()) {
        members[m] = Member{true, value.toNumber(), {}};
      } else if (auto answer = Convert(value, Kind::Text)) {
        members[m] = Member{false, 0, std::move(answer->text)};
      }
      // An object's own toString, stopped in turn, and every member after it.
      if (!struck && engine_->isInterrupted()) {
        members[m].reset();
        break;
      }
    }
    if (watchdog_->Disarm()) engine_->setInterrupted(false);
  } catch (...) {
    GiveUp();
    return std::vector<std::optional<Member>>(paths.size());
  }
  return members;
}

bool LocalScriptEngine::SetFromJson(const Text& name, const Text& json) {
  if (!engine_ || std::this_thread::get_id() != owner_) return false;
  bool set = false;
  try {
    const QJSValue parse = engine_->globalObject().property("JSON").property("parse");
    const QJSValue text(GbkToQString(json));
    watchdog_->Arm();
    {
      const QJSValue value = parse.call({text});
      if (!value.isError()) {
        engine_->globalObject().setProperty(GbkToQString(name), value);
        set = true;
      }
    }
    if (watchdog_->Disarm()) {
      engine_->setInterrupted(false);
      set = false;
    }
  } catch (...) {
    GiveUp();
    return false;
  }
  return set;
}

std::optional<LocalScriptEngine::Answer> LocalScriptEngine::Convert(const QJSValue& value,
                                                                    Kind kind) {
  Answer answer;
  switch (kind) {
    case Kind::Discard: break;
    case Kind::Text:
      if (value.isUndefined() || value.isNull()) break;
      if (!value.isObject()) {
        answer.text = QStringToGbk(value.toString());
        break;
      }
      {
        // An object's text comes from its own toString, which is script: run
        // it where a throw is seen rather than turned into text.
        const QJSValue text = textOf_->call({value});
        if (!text.isArray()) return std::nullopt;
        answer.text = QStringToGbk(text.property(0).toString());
      }
      break;
    case Kind::Number:
      if (value.isNumber()) {
        answer.number = value.toNumber();
      } else if (value.isString() || value.isBool()) {
        const double number = value.toNumber();
        answer.number = std::isnan(number) ? 0 : number;
      }
      break;
    case Kind::Bool:
      if (value.isBool()) {
        answer.truth = value.toBool();
      } else if (value.isNumber()) {
        const double number = value.toNumber();
        answer.truth = number != 0 && !std::isnan(number);
      }
      break;
  }
  return answer;
}

void LocalScriptEngine::GiveUp() {
  if (watchdog_) watchdog_->Disarm();
  watchdog_.reset();
  (void)textOf_.release();
  (void)memberOf_.release();
  // An engine that failed an allocation is left in a broken state, and even
  // destroying it can crash; it is abandoned for the rest of the process.
  if (engine_) abandoned_ = true;
  (void)engine_.release();
}
