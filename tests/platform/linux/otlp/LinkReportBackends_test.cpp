// SPDX-License-Identifier: Apache-2.0
#include "platform/linux/otlp/LinkReportBackends.h"

#include <gmock/gmock.h>

namespace tonewerk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;

LinkReportBackends backendsOf(std::initializer_list<Value> entries) {
  return LinkReportBackends::from(Value(ValueArray(entries)));
}

TEST(LinkReportBackendsTest, AreTheStoreWithoutAPreference) {
  const LinkReportBackends backends = LinkReportBackends::from(std::nullopt);
  EXPECT_TRUE(backends.local);
  EXPECT_THAT(*backends.names(), ElementsAre("local"));
}

TEST(LinkReportBackendsTest, AreNoneWithAnEmptyArray) {
  const LinkReportBackends backends = backendsOf({});
  EXPECT_FALSE(backends.local);
  EXPECT_EQ(backends.names(), std::nullopt);
  EXPECT_THAT(backends.problems, IsEmpty());
}

TEST(LinkReportBackendsTest, AnAddressIsTheBaseOfWhereLogsArePosted) {
  const LinkReportBackends backends =
      backendsOf({"http://collector:4318", "local", "https://fleet.example.org/otlp/", "http://[::1]:80/"});
  EXPECT_TRUE(backends.local);
  ASSERT_THAT(backends.endpoints, SizeIs(3));
  EXPECT_EQ(backends.endpoints[0].url, "http://collector:4318/v1/logs");
  EXPECT_EQ(backends.endpoints[1].url, "https://fleet.example.org/otlp/v1/logs");
  EXPECT_EQ(backends.endpoints[2].url, "http://[::1]:80/v1/logs");
  EXPECT_THAT(*backends.names(), ElementsAre("local", "http://collector:4318",
                                             "https://fleet.example.org/otlp/", "http://[::1]:80/"));
  EXPECT_THAT(backends.problems, IsEmpty());
}

TEST(LinkReportBackendsTest, InvalidEntriesAreLeftOut) {
  for (const char* entry :
       {"", "Local", "collector", "collector:4318", "http://", "ftp://collector", "file:///etc/passwd",
        "http://a b", "http://collector:99999", "http://collector?x=1", "http://collector#x"}) {
    const LinkReportBackends backends = backendsOf({entry});
    EXPECT_EQ(backends.names(), std::nullopt) << entry;
    EXPECT_THAT(backends.problems, ElementsAre(HasSubstr("neither \"local\" nor an address"))) << entry;
  }
}

TEST(LinkReportBackendsTest, APasswordIsNeitherTakenNorShown) {
  const LinkReportBackends backends = backendsOf({"http://me:secret@collector"});
  EXPECT_EQ(backends.names(), std::nullopt);
  EXPECT_THAT(backends.problems, ElementsAre(Not(HasSubstr("secret"))));
}

TEST(LinkReportBackendsTest, NamesValuesThatAreNoTextOrNoArray) {
  EXPECT_THAT(backendsOf({5, "local"}).problems, ElementsAre("an entry is no text: 5"));
  EXPECT_TRUE(backendsOf({5, "local"}).local);
  const LinkReportBackends backends = LinkReportBackends::from(Value("local"));
  EXPECT_EQ(backends.names(), std::nullopt);
  EXPECT_THAT(backends.problems, ElementsAre("it is no array of texts: local"));
}

TEST(LinkReportBackendsTest, TakesEachAddressOnceAndEightAtMost) {
  ValueArray entries{"http://h0", "http://h0/"};
  for (int n = 1; n < 10; ++n) entries.append("http://h" + std::to_string(n));
  const LinkReportBackends backends = LinkReportBackends::from(Value(entries));
  EXPECT_THAT(backends.endpoints, SizeIs(LinkReportBackends::kMaxEndpoints));
  EXPECT_THAT(backends.problems, ElementsAre(HasSubstr("twice"), HasSubstr("\"http://h8\" is one address"),
                                             HasSubstr("\"http://h9\" is one address")));
}

}  // namespace
}  // namespace tonewerk
