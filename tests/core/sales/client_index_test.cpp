// The clients screen searches a client list laid out once; every query must
// find exactly what the plain search over the same list finds, in the same
// order: exact, fuzzy, other-layout and any-word hits, and phone digits.
#include "core/sales/biz.h"
#include "tests/support/cases.h"

#include <gtest/gtest.h>
#include <QStringList>

namespace {

std::vector<Rec> clients() {
  const char* rows[][2] = {
      {"Алия Сериковна", "+7 701 100 20 30"},
      {"Алия 12", "8 777 000"},
      {"Бахыт", "+7 (701) 123-45-67"},
      {"Вера Петровна", ""},
      {"вера", "87011234567"},
      {"Пётр", "+7 705 555"},
      {"Petr Ivanov", "+1 555 0101"},
      {"Жанна 50%", "12"},
      {"", "+7 701 999 88 77"},
      {"Зарина_Б", "+7 747 101 01 01"},
      {"Дана", "нет"},
      {"Дана Алиевна", "+7 701 100 20 31"},
  };
  std::vector<Rec> out;
  for (const auto& r : rows) out.push_back(std::make_shared<const Json>(Json{{"name", r[0]}, {"phone", r[1]}}));
  return out;
}

QStringList namesOf(const std::vector<Rec>& list) {
  QStringList out;
  for (const Rec& r : list) out << textOf(member(*r, "name")) + QLatin1Char('|') + textOf(member(*r, "phone"));
  return out;
}

class ClientIndexQuery : public ::testing::TestWithParam<const char*> {};

TEST_P(ClientIndexQuery, finds_what_the_plain_search_finds_in_the_same_order) {
  const std::vector<Rec> list = clients();
  const auto index = Biz::indexClients(list);
  // Typed a character at a time, as the screen's field asks.
  const QString query = QString::fromUtf8(GetParam());
  for (qsizetype n = 0; n <= query.size(); ++n) {
    SCOPED_TRACE(query.left(n).toStdString());
    EXPECT_EQ(namesOf(Biz::findClients(*index, query.left(n))), namesOf(Biz::findClients(list, query.left(n))));
  }
}

INSTANTIATE_TEST_SUITE_P(ClientIndex, ClientIndexQuery,
                         ::testing::Values("алия 1", "АЛИЯ", "  вера ", "петр", "petr", "gtnh",  // other layout
                                           "Бахыт", "бахт", "77010001", "701 100", "+7 (701) 123", "555", "12", "50%",
                                           "_", "нет", "zzz", "дана ал"),
                         CaseIndexName());

TEST(ClientIndex, an_empty_list_finds_nothing_and_an_empty_query_keeps_the_list) {
  const auto none = Biz::indexClients({});
  EXPECT_TRUE(Biz::findClients(*none, QStringLiteral("алия")).empty());
  const std::vector<Rec> list = clients();
  const auto index = Biz::indexClients(list);
  EXPECT_EQ(namesOf(Biz::findClients(*index, QStringLiteral("  "))), namesOf(list));
}

}  // namespace
