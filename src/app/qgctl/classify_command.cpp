/*
 * Implements the offline "classify" command, which runs a box's verdict logic over files without
 * changing anything. The command loads the box's profile, lists and own addresses into one
 * AnalysisContext. It reads the filter lists from the home folder. Each file is then parsed into
 * that same context's message and passed to decide. Each file yields one output line, either text
 * or JSON. A file that cannot be parsed yields an error line instead, and the command goes on with
 * the next file.
 */
#include "app/qgctl/classify_command.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qgctl/command_support.h"
#include "classify/box_context.h"
#include "classify/decision.h"
#include "classify/header_analyzer.h"
#include "engine/mail_store.h"
#include "text/charsets.h"
#include "text/date_record.h"

namespace qg::qgctl {

namespace {

// Filled by CLI11 while parsing. box keeps 0 only until the required --box option, range-checked
// from 1, sets it.
struct ClassifyArguments {
  std::vector<std::string> files;
  int box = 0;
  bool json = false;
};

// Returns an empty text for Loaded. runClassify calls this only when loading failed, so every
// printed message names the box.
std::string boxProblem(BoxContextLoad load, int box) {
  const std::string name = "box " + std::to_string(box);
  switch (load) {
    case BoxContextLoad::NoBox:
      return name + " cannot be read";
    case BoxContextLoad::BadAddress:
      return name + " has no valid address";
    case BoxContextLoad::NoProfileName:
      return name + " names no filter profile";
    case BoxContextLoad::NoProfile:
      return "the filter profile of " + name + " is missing";
    case BoxContextLoad::Loaded:
      break;
  }
  return {};
}

// Checks the special words by exact value first. These words are not read through classOf. Any
// other word is named by its class, and a class outside the three gives "no class".
std::string className(std::uint32_t word) {
  switch (word) {
    case verdict::kTryAgainLater:
      return "try again later";
    case verdict::kWholeMessageNeeded:
      return "whole message needed";
    case verdict::kReplyConsumed:
      return "reply consumed";
    case verdict::kAwaitingBlocklist:
      return "awaiting blocklist";
  }
  switch (verdict::classOf(word)) {
    case verdict::kNotSpam:
      return "Not spam";
    case verdict::kUndetermined:
      return "Is not determined";
    case verdict::kSpam:
      return "Spam";
  }
  return "no class";
}

// Always eight upper-case hex digits, zero-padded: 255 gives "000000FF".
std::string hexWord(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", word);
  return text;
}

// True only when no rule was reported and the word is a class word rather than a special one. It
// must also carry the default rule tag. The "> kWholeMessageNeeded" test excludes that word and
// every value at or below it.
bool byDefault(std::uint32_t word, const DecisionReport& report) {
  return !report.rule && word > verdict::kWholeMessageNeeded && word != verdict::kReplyConsumed &&
         word != verdict::kAwaitingBlocklist &&
         verdict::ruleTagOf(word) == verdict::kDefaultRuleTag;
}

// Produces, for example, "mail.eml: 000000FF Spam, rule 12 (type 1)". Without a rule it ends in
// "default" or "-", chosen by byDefault.
std::string textLine(const std::string& file, std::uint32_t word, const DecisionReport& report) {
  std::string line = file + ": " + hexWord(word) + " " + className(word) + ", ";
  if (report.rule) {
    line += "rule " + std::to_string(report.rule->number) + " (type " +
            std::to_string(report.rule->type) + ")";
  } else {
    line += byDefault(word, report) ? "default" : "-";
  }
  if (report.blocklistUnanswered) line += "; some blocklist answers are not cached";
  return line;
}

// Keys come out in this fixed order, because ordered_json keeps insertion order. rule and ruleType
// are null, not absent, when no rule decided.
nlohmann::ordered_json jsonObject(const std::string& file, std::uint32_t word,
                                  const DecisionReport& report) {
  nlohmann::ordered_json json;
  json["file"] = file;
  json["verdict"] = hexWord(word);
  json["class"] = className(word);
  json["rule"] = report.rule ? nlohmann::ordered_json(report.rule->number) : nullptr;
  json["ruleType"] = report.rule ? nlohmann::ordered_json(report.rule->type) : nullptr;
  json["default"] = byDefault(word, report);
  json["score"] = report.score;
  json["blocklistUnanswered"] = report.blocklistUnanswered;
  return json;
}

// The home folder is looked up without being created. The program, store and list folders all
// point at it.
int runClassify(const CommandContext& context, const ClassifyArguments& arguments) {
  const std::optional<std::string> home = commandHome(context, false);
  if (!home) return kExitFailure;
  AnalysisContext analysis;
  analysis.programDir = analysis.storeDir = analysis.listDir = *home;
  // The box must load before any file is read. Otherwise there are no addresses or profile to
  // decide with.
  const BoxContextLoad load = loadBoxContext(analysis, arguments.box);
  if (load != BoxContextLoad::Loaded)
    return complain(boxProblem(load, arguments.box), kExitFailure);
  readFilterLists(*home, analysis.filters);

  const DecisionSettings settings{DateRecord::now().stamp, false};
  int status = kExitOk;
  LinePrinter out;
  // A file that fails sets the exit status to failure but does not stop the loop. So a batch
  // reports every file.
  for (const std::string& file : arguments.files) {
    const std::string problem = parseMessageFile(file, analysis.own, analysis.message);
    if (!problem.empty()) {
      status = kExitFailure;
      if (arguments.json) {
        nlohmann::ordered_json json;
        json["file"] = file;
        json["error"] = problem;
        out.add(jsonLine(json));
      } else {
        out.add(file + ": " + problem);
      }
      continue;
    }
    DecisionReport report;
    const std::uint32_t word = decide(analysis, settings, &report);
    out.add(arguments.json ? jsonLine(jsonObject(file, word, report))
                           : textLine(file, word, report));
  }
  return status;
}

}  // namespace

// The arguments live in a shared_ptr captured by the callback. This keeps them valid after this
// function returns, since the callback runs later, during parsing.
void addClassifyCommand(CLI::App& app, CommandContext& context) {
  auto arguments = std::make_shared<ClassifyArguments>();
  CLI::App* classify = app.add_subcommand(
      "classify",
      "Classify staging files or raw messages with a box's filter profile and lists, offline "
      "(nothing is changed or queued; blocklist rules answer from the caches alone): per file "
      "the verdict word in hex, the class and the deciding rule");
  classify->add_option("FILE", arguments->files, "Staging files or raw messages")->required();
  classify->add_option("--box", arguments->box, "Box whose profile, lists and addresses to use")
      ->type_name("N")
      ->required()
      ->check(CLI::Range(1, kMaxBoxNumber));
  classify->add_flag("--json", arguments->json, "One JSON object per file");
  classify->callback(
      [arguments, &context] { context.exitCode = runClassify(context, *arguments); });
}

}  // namespace qg::qgctl
