#include "app/Tdm.h"
#include "exchange/HttpTransport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace harvolen::test {
namespace {

TEST(DataModuleHttp, TransportExistsFromTheSettingsToShutdown) {
    TestModule m("ConnectTimeout=1234\n[hosts]\nExchange=127.0.0.1:18080\n");
    ASSERT_NE(m.dm->http, nullptr);
    EXPECT_EQ(&m.dm->http->GetSettings(), &m.dm->settings);
    EXPECT_EQ(m.dm->http->GetSettings().ConnectTimeout, 1234);
    EXPECT_EQ(m.dm->http->GetSettings().hosts.Exchange, "127.0.0.1:18080");
    m.dm->DataModuleDestroy();
    EXPECT_EQ(m.dm->http, nullptr);
}

// The transport is made before the database is opened, so it exists even
// when the database cannot be; without a settings file nothing is made.
TEST(DataModuleHttp, TransportIsMadeBeforeTheDatabaseOpens) {
    TempDir dir;
    WriteFile(dir.File("harvolen.ini"), "[DB]\nDBServer=" + dir.File("missing.fdb") + "\n");
    RecordingUi ui;
    Tdm dm(ui, dir.File("harvolen.ini"));
    EXPECT_EQ(dm.DataModuleCreate(), Tdm::CreateResult::DatabaseFailed);
    EXPECT_NE(dm.http, nullptr);

    TempDir empty;
    Tdm none(ui, empty.File("harvolen.ini"));
    EXPECT_EQ(none.DataModuleCreate(), Tdm::CreateResult::NoSettingsFile);
    EXPECT_EQ(none.http, nullptr);
}

}  // namespace
}  // namespace harvolen::test
