// SPDX-License-Identifier: Apache-2.0
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/JournalProcess.h"
#include "platform/Log.h"
#include "platform/linux/journal/SegmentJournal.h"
#include "platform/linux/store/FullDisk.h"
#include "support/memory/MemoryLog.h"
#include "support/memory/MemoryPreferenceStore.h"
#include "tools/twctl/CommandLineTest.h"

namespace tonewerk {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr double kBegin = 1'763'633'880.25;

// Runs twctl with a journal that a daemon uses.
class RecordCommandTest : public CommandLineTest {
 protected:
  RecordCommandTest() { restart(); }

  void restart() {
    journal_.reset();
    journal_ = std::make_unique<SegmentJournal>(journalPath(), preferences_, category_);
  }
  std::string journalPath() const { return directory_.path("state/journal"); }
  std::string segment() const { return journalPath() + "/00000000000000000001.segment"; }
  // A client's session of so many requests.
  void play(ReporterID session, double at) {
    const Journal::Origin origin{kBegin + at, 0, 1001};
    const std::uint64_t client =
        journal_->append(Journal::Kind::kConnected, origin, encoded(JournalProcess{11, "player"}));
    const auto call = [&](std::string_view method, const Arguments& arguments) {
      journal_->append({kBegin + at, client, 1001}, method, arguments);
    };
    call("createReportingSession", {session});
    call("startReportingSessionForID", {session});
    call("sendMessage", {ValueMap{{"text", "of " + std::to_string(session)}}, 4, 1, ValueArray{session}});
    ASSERT_TRUE(journal_->write());
  }
  void damage(const std::string& text) const {
    std::string bytes = textOf(segment());
    bytes[bytes.find(text)] ^= 1;
    std::ofstream(segment(), std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string textOf(const std::string& file) {
    std::ifstream text(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(text), {}};
  }
  std::vector<std::string> filesIn(const std::string& directory) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
      names.push_back(entry.path().filename());
    return names;
  }

  const std::string made_ = directory_.path("made");
  const std::string file_ = made_ + "/recording.jsonl";
  MemoryPreferenceStore preferences_;
  MemoryLog log_;
  LogCategory category_{log_, "com.orvane.tonewerk", "twrs"};
  std::unique_ptr<SegmentJournal> journal_;
};

TEST_F(RecordCommandTest, RecordsTheJournalOfARunningDaemon) {
  std::filesystem::create_directory(made_);
  play(77, 0);
  play(78, 2.5);
  EXPECT_EQ(run({"record", "-o", file_}), kDone) << errors();
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(output(), "sessions  requests\n2         6\n");
  const std::string device =
      R"({"device":{"user":)" + std::to_string(geteuid()) + R"(,"starts_at":1763633880.25}})";
  EXPECT_EQ(textOf(file_), device + R"(
{"at":0.0,"client":1,"connect":{"user":1001,"process":"player"}}
{"at":0.0,"client":1,"call":"createReportingSession","params":[77]}
{"at":0.0,"client":1,"call":"startReportingSessionForID","params":[77]}
{"at":0.0,"client":1,"call":"sendMessage","params":[{"text":"of 77"},4,1,[77]]}
{"at":2.5,"client":5,"connect":{"user":1001,"process":"player"}}
{"at":2.5,"client":5,"call":"createReportingSession","params":[78]}
{"at":2.5,"client":5,"call":"startReportingSessionForID","params":[78]}
{"at":2.5,"client":5,"call":"sendMessage","params":[{"text":"of 78"},4,1,[78]]}
)");
  EXPECT_EQ(std::filesystem::status(file_).permissions(), std::filesystem::perms{0600});
}

TEST_F(RecordCommandTest, RecordsOneSession) {
  std::filesystem::create_directory(made_);
  play(77, 0);
  play(78, 1.0);
  EXPECT_EQ(run({"record", "--json", "--output", file_, "--session", "78"}), kDone) << errors();
  EXPECT_EQ(output(), "{\"sessions\":1,\"requests\":3}\n");
  EXPECT_THAT(textOf(file_), AllOf(HasSubstr("of 78"), Not(HasSubstr("of 77"))));
}

TEST_F(RecordCommandTest, RecordsTheSessionsOfATime) {
  std::filesystem::create_directory(made_);
  play(77, 0);
  play(78, 60.0);
  EXPECT_EQ(run({"record", "-o", file_, "--since", "2025-11-20T10:18:30Z"}), kDone) << errors();
  EXPECT_THAT(textOf(file_), AllOf(HasSubstr("of 78"), Not(HasSubstr("of 77"))));
  std::filesystem::remove(file_);
  EXPECT_EQ(run({"record", "-o", file_, "--until", "2025-11-20T10:18:30Z"}), kDone) << errors();
  EXPECT_THAT(textOf(file_), AllOf(HasSubstr("of 77"), Not(HasSubstr("of 78"))));
  std::filesystem::remove(file_);
  EXPECT_EQ(run({"record", "-o", file_, "--since", "1h"}), kRefused);
  EXPECT_EQ(errors(), "twctl: " + journalPath() + ": it has no requests of this time\n");
  EXPECT_EQ(run({"record", "-o", file_, "--since", "1h", "--session", "77"}), kRefused);
  EXPECT_EQ(errors(), "twctl: " + journalPath() + ": it has no session 77 of this time\n");
  EXPECT_EQ(run({"record", "-o", file_, "--since", "then"}), kWrongUsage);
  EXPECT_THAT(filesIn(made_), IsEmpty());
}

TEST_F(RecordCommandTest, ASessionThatTheJournalDoesNotHaveMakesNoFile) {
  std::filesystem::create_directory(made_);
  play(77, 0);
  EXPECT_EQ(run({"record", "-o", file_, "--session", "5"}), kRefused);
  EXPECT_EQ(errors(), "twctl: " + journalPath() + ": it has no session 5\n");
  EXPECT_THAT(filesIn(made_), IsEmpty());
}

TEST_F(RecordCommandTest, AJournalWithoutRequestsMakesNoFile) {
  std::filesystem::create_directory(made_);
  EXPECT_EQ(run({"record", "-o", file_}), kRefused);
  EXPECT_EQ(errors(), "twctl: " + journalPath() + ": it has no requests\n");
  EXPECT_THAT(filesIn(made_), IsEmpty());
}

TEST_F(RecordCommandTest, SaysThatThereIsNoJournal) {
  journal_.reset();
  std::filesystem::remove_all(journalPath());
  EXPECT_EQ(run({"record", "-o", file_}), kRefused);
  EXPECT_EQ(errors(), "twctl: " + journalPath() + ": there is no journal\n");
  EXPECT_FALSE(std::filesystem::exists(journalPath()));
}

TEST_F(RecordCommandTest, SaysThatTheJournalCannotBeRead) {
  journal_.reset();
  std::filesystem::remove_all(journalPath());
  std::ofstream(journalPath()) << "a file";
  EXPECT_EQ(run({"record", "-o", file_}), kRefused);
  EXPECT_EQ(errors(), "twctl: " + journalPath() + ": Not a directory\n");
}

TEST_F(RecordCommandTest, ReplacesNoFile) {
  play(77, 0);
  const std::string file = write("there.jsonl", "text");
  EXPECT_EQ(run({"record", "-o", file}), kRefused);
  EXPECT_EQ(errors(), "twctl: " + file + ": it exists already\n");
  EXPECT_EQ(textOf(file), "text");
  EXPECT_EQ(run({"record", "-o", directory_.path("state")}), kRefused);
  EXPECT_THAT(errors(), HasSubstr("it exists already"));
}

TEST_F(RecordCommandTest, SaysWhyItCannotMakeTheFile) {
  play(77, 0);
  EXPECT_EQ(run({"record", "-o", file_}), kRefused);
  EXPECT_EQ(errors(), "twctl: " + file_ + ": No such file or directory\n");
  EXPECT_EQ(run({"record"}), kWrongUsage);
  EXPECT_EQ(run({"record", "-o", file_, "--session", "seven"}), kWrongUsage);
}

TEST_F(RecordCommandTest, AFullDiskLeavesNothingBehind) {
  std::filesystem::create_directory(made_);
  play(77, 0);
  {
    const FullDisk full(100);
    EXPECT_EQ(run({"record", "-o", file_}), kRefused);
  }
  EXPECT_EQ(errors(), "twctl: " + file_ + ": File too large\n");
  EXPECT_THAT(filesIn(made_), IsEmpty());
}

TEST_F(RecordCommandTest, SaysWhatDamageHasCost) {
  std::filesystem::create_directory(made_);
  play(77, 0);
  play(78, 1.0);
  damage("of 77");
  EXPECT_EQ(run({"record", "-o", file_}), kDone);
  EXPECT_THAT(errors(), AllOf(HasSubstr("warning: " + journalPath() + ": damaged at 1 place ("),
                              HasSubstr("warning: " + journalPath() + ": 1 record is missing\n")));
  EXPECT_THAT(textOf(file_), AllOf(HasSubstr("of 78"), Not(HasSubstr("of 77"))));
}

TEST_F(RecordCommandTest, SaysWhichRequestsHaveLostTheirBegin) {
  std::filesystem::create_directory(made_);
  play(77, 0);
  play(78, 1.0);
  damage("11 player");
  EXPECT_EQ(run({"record", "-o", file_}), kDone);
  EXPECT_THAT(errors(), HasSubstr("3 requests are left out, because the beginning of the client is missing"));
}

TEST_F(RecordCommandTest, TheSessionsOfADaemonThatWasKilledEndBeforeThoseOfTheNext) {
  std::filesystem::create_directory(made_);
  play(77, 0);
  restart();
  play(77, 9.0);
  EXPECT_EQ(run({"record", "-o", file_}), kDone) << errors();
  EXPECT_THAT(textOf(file_), HasSubstr(R"([77]]}
{"at":0.0,"restart":true}
{"at":9.0,"client":5,"connect":)"));
}

TEST_F(RecordCommandTest, TellsTheFactsAndPreferencesThatDecideWhatIsReported) {
  std::filesystem::create_directory(made_);
  std::filesystem::create_directories(directory_.path("configuration/preferences"));
  std::ofstream(directory_.path("configuration/device-facts.toml")) << "InternalBuild = true\nName = \"x\"\n";
  const auto preference = [&](const std::string& domain, const std::string& text) {
    std::ofstream(directory_.path("configuration/preferences/" + domain + ".toml")) << text;
  };
  preference("com.orvane.tonewerk.twreporting", "io_cycle = 3\nVidroInvalidXyIDRlastRun = 5.0\n");
  preference("com.orvane.linkreport", "backends = [\"https://user:word@example.com\"]\n");
  play(77, 0);
  EXPECT_EQ(run({"record", "-o", file_}), kDone) << errors();
  EXPECT_THAT(textOf(file_), AllOf(HasSubstr(R"("facts":{"InternalBuild":true},"preferences":)"
                                             R"({"com.orvane.tonewerk.twreporting":{"io_cycle":3}})"),
                                   Not(HasSubstr("example.com"))));
}

}  // namespace
}  // namespace tonewerk
