// No password is ever given in the history database's address: libpq finds it itself, in the
// file PGPASSFILE names (or ~/.pgpass) or in PGPASSWORD.

#include <cstdlib>

#include "history_fixture.h"

namespace {

using PasswordTest = HistoryTest;
INSTANTIATE_TEST_SUITE_P(Postgres, PasswordTest, ::testing::Values(Backend::Postgres), BackendName);

// Sets an environment variable for the test's span, and gives the old value back.
class Environment {
 public:
  Environment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~Environment() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_P(PasswordTest, TheServerGetsThePasswordFromLibpqsOwnPlaces) {
  PostgresServer& server = SharedServer();
  ASSERT_EQ(server.RequirePassword("quality", "from-the-file", location_.database), "");
  const HistoryLocation location = *ParseHistoryLocation(
      "postgresql://quality@/" + location_.database + "?host=" + server.SocketFolder());

  const std::string empty = Path("empty-pgpass");
  const std::string pgpass = Path("pgpass");
  for (const auto& [path, text] : {std::pair<std::string, std::string>{empty, ""},
                                   {pgpass, "*:*:*:quality:from-the-file\n"}}) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.c_str());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);  // libpq ignores a file others read
  }
  {
    const Environment noFile("PGPASSFILE", empty);
    const auto refused = HistoryDatabase::Open(location);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("the history database " + location.text + " cannot be opened"),
              std::string::npos)
        << refused.error();
  }
  {
    const Environment file("PGPASSFILE", pgpass);
    auto history = HistoryDatabase::Open(location);
    EXPECT_TRUE(history) << history.error();
  }
  {
    const Environment noFile("PGPASSFILE", empty);
    const Environment variable("PGPASSWORD", "from-the-file");
    auto history = HistoryDatabase::Open(location);
    EXPECT_TRUE(history) << history.error();
  }
}

}  // namespace
