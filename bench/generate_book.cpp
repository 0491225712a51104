// Generates a realistic book for the benchmarks: currencies, accounts with
// Cyrillic titles, income and expense categories with subcategories, and years
// of records, written through the program's own schema.
//
//   generate_book <file.db> [--accounts 20] [--currencies 5] [--categories 40]
//                 [--records 100000] [--years 10] [--seed 1] [--force]

#include "core/AppErrors.h"
#include "core/Money.h"
#include "core/Paths.h"
#include "store/DbConnection.h"
#include "store/ScriptRunner.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// One currency to generate; scale is stored as is in CURRENCIES.scale and later divides record
// amounts into the account's currency.
struct CurrencyDef {
    const char *title;
    const char *code;
    const char *shortTitle;
    double scale;
};

// The first one is the main currency. Rates are rubles per unit.
const CurrencyDef kCurrencies[] = {
    {"Российский рубль", "RUB", "руб.", 1},          {"Доллар США", "USD", "долл.", 78.2267},
    {"Евро", "EUR", "евро", 91.0479},                {"Китайский юань", "CNY", "юан.", 10.8135},
    {"Казахстанский тенге", "KZT", "тенге", 0.1532}, {"Белорусский рубль", "BYN", "бел. руб.", 27.0711},
    {"Фунт стерлингов", "GBP", "ф. ст.", 104.5633},  {"Швейцарский франк", "CHF", "фр.", 97.8021},
    {"Японская иена", "JPY", "иен", 0.5234},         {"Турецкая лира", "TRY", "лир", 2.1055},
};

// startRubles is used as the opening balance exactly as written, in the account's own currency,
// with no conversion by scale.
struct AccountDef {
    const char *title;
    const char *code; // currency it is kept in, when that currency exists
    double startRubles;
    const char *comment;
};

// Twenty accounts. With --accounts above twenty the list repeats with a number suffix, e.g. the
// 21st account (i = 20) reuses the first title plus " 2".
const AccountDef kAccounts[] = {
    {"Наличные", "RUB", 8500, "Деньги в кошельке"},
    {"Зарплатная карта", "RUB", 42310.55, "Карта, на которую приходит зарплата"},
    {"Кредитная карта", "RUB", -15800, "Льготный период 100 дней"},
    {"Накопительный счёт", "RUB", 150000, nullptr},
    {"Долларовый счёт", "USD", 1200, nullptr},
    {"Вклад «Сберегательный»", "RUB", 300000, "До 15 марта, 8% годовых"},
    {"Евро наличными", "EUR", 450, "В конверте"},
    {"Карта «Мир»", "RUB", 2750.3, nullptr},
    {"Копилка", "RUB", 3120, "Мелочь и купюры по 100"},
    {"Кошелёк жены", "RUB", 5000, nullptr},
    {"Брокерский счёт", "RUB", 85000, nullptr},
    {"Юаневый счёт", "CNY", 6400, nullptr},
    {"Электронный кошелёк", "RUB", 780.45, nullptr},
    {"Счёт в тенге", "KZT", 120000, "Для поездок в Алматы"},
    {"Детская карта", "RUB", 1500, "Карманные деньги"},
    {"Дачная касса", "RUB", 0, nullptr},
    {"Резервный фонд", "RUB", 60000, "Не трогать"},
    {"Валютный вклад", "USD", 3000, nullptr},
    {"Бизнес-счёт", "RUB", 25000, nullptr},
    {"Карта для покупок в интернете", "RUB", 0, nullptr},
};

// medianRubles is in the main currency, and a record's amount is later divided by its account's
// scale; weight only counts relative to the other weights of the same list.
struct CategoryDef {
    const char *title;
    double medianRubles; // typical amount of one record
    double spread;       // sigma of the log-normal amount
    double weight;       // how often it is used
    std::vector<const char *> subcategories;
};

// Fourteen income kinds; the default 40 categories use the first twelve of them.
const std::vector<CategoryDef> kIncomeCategories = {
    {"Зарплата", 60000, 0.3, 30, {"Аванс", "Основная часть", "Отпускные"}},
    {"Премии", 25000, 0.6, 5, {"Квартальная", "Годовая"}},
    {"Подработка", 8000, 0.8, 8, {"Фриланс", "Репетиторство"}},
    {"Проценты и дивиденды", 1500, 1.0, 10, {"Вклады", "Дивиденды", "Облигации"}},
    {"Подарки", 5000, 0.9, 4, {"День рождения", "Новый год"}},
    {"Кэшбэк", 600, 0.8, 10, {}},
    {"Возврат долгов", 7000, 0.9, 3, {}},
    {"Продажа вещей", 3000, 1.0, 3, {"Объявления", "Техника"}},
    {"Аренда", 25000, 0.2, 4, {"Квартира", "Гараж"}},
    {"Пенсия", 18000, 0.15, 2, {}},
    {"Налоговый вычет", 26000, 0.5, 1, {"Имущественный", "Социальный"}},
    {"Стипендия", 3000, 0.2, 1, {}},
    {"Компенсации", 4000, 0.7, 2, {"Проезд", "Питание"}},
    {"Прочие доходы", 2000, 1.0, 3, {}},
};

// Thirty expense kinds; the default 40 categories use the first twenty-eight.
const std::vector<CategoryDef> kExpenseCategories = {
    {"Продукты", 1200, 0.9, 40, {"Супермаркет", "Рынок", "Хлеб и молочное", "Мясо и рыба", "Овощи и фрукты"}},
    {"Кафе и рестораны", 900, 0.7, 10, {"Обеды", "Кофе", "Доставка еды"}},
    {"Жильё и коммунальные услуги", 4500, 0.5, 6, {"Квартплата", "Электричество", "Вода", "Газ", "Отопление"}},
    {"Транспорт", 250, 0.9, 15, {"Общественный транспорт", "Такси", "Каршеринг"}},
    {"Автомобиль", 2500, 0.9, 6, {"Топливо", "Мойка", "Парковка", "Техобслуживание", "Страховка ОСАГО"}},
    {"Связь и интернет", 600, 0.4, 3, {"Мобильная связь", "Интернет", "Телевидение"}},
    {"Здоровье", 1500, 1.0, 4, {"Лекарства", "Стоматология", "Анализы", "Врачи"}},
    {"Одежда и обувь", 3500, 0.8, 4, {"Одежда", "Обувь", "Аксессуары"}},
    {"Дом и хозяйство", 1300, 1.0, 5, {"Бытовая химия", "Посуда", "Мебель", "Ремонт"}},
    {"Отдых и развлечения", 1500, 1.0, 4, {"Кино и театр", "Концерты", "Хобби"}},
    {"Красота и уход", 1200, 0.8, 3, {"Парикмахерская", "Косметика"}},
    {"Дети", 1800, 0.9, 4, {"Игрушки", "Кружки и секции", "Школа", "Детская одежда"}},
    {"Техника и электроника", 9000, 1.0, 1, {"Компьютеры", "Телефоны", "Бытовая техника"}},
    {"Образование", 5000, 0.8, 1, {"Курсы", "Книги"}},
    {"Путешествия", 15000, 1.0, 1, {"Билеты", "Гостиницы", "Экскурсии"}},
    {"Спорт", 2500, 0.6, 2, {"Абонемент", "Инвентарь"}},
    {"Подарки", 2500, 0.8, 2, {"Дни рождения", "Праздники"}},
    {"Домашние животные", 900, 0.8, 2, {"Корм", "Ветеринар"}},
    {"Подписки и сервисы", 350, 0.5, 3, {"Музыка", "Кино онлайн", "Облачное хранилище"}},
    {"Кредиты и займы", 12000, 0.4, 1, {"Ипотека", "Потребительский кредит", "Кредитная карта"}},
    {"Налоги и сборы", 3000, 1.0, 1, {"Налог на имущество", "Транспортный налог", "Госпошлины"}},
    {"Страхование", 6000, 0.6, 1, {"Жизнь", "Имущество"}},
    {"Аренда жилья", 30000, 0.2, 1, {}},
    {"Благотворительность", 500, 0.8, 1, {}},
    {"Банковские комиссии", 150, 0.8, 2, {}},
    {"Книги и журналы", 600, 0.6, 1, {}},
    {"Хобби", 1200, 1.0, 1, {"Рукоделие", "Фотография"}},
    {"Дача и сад", 2000, 1.0, 1, {"Рассада", "Инструменты"}},
    {"Табак и алкоголь", 400, 0.6, 2, {}},
    {"Прочие расходы", 700, 1.2, 3, {}},
};

// Twenty comment texts, picked by index for about 12% of records.
const char *kComments[] = {
    "по чеку",          "за двоих",           "акция",          "в подарок маме",   "перевод от Ивана",
    "долг Сергею",      "скидка 10%",         "возврат",        "с карты",          "на дачу",
    "к празднику",      "ежемесячный платёж", "за прошлый месяц", "оплата онлайн",  "по счёту №1542",
    "наличными",        "в командировке",     "в отпуске",      "вернуть до пятницы", "семейный бюджет",
};

// Defaults apply when a flag is absent; parseOptions limits every number to at most 100000000.
struct Options {
    QString file;
    int accounts = 20;
    int currencies = 5;
    int categories = 40;
    int records = 100000;
    int years = 10;
    quint64 seed = 1;
    bool force = false;
};

// Prints the reason and the usage line, then ends the process with exit code 2, which differs from
// the 1 used for a database error; it never returns, so callers need no value after it.
[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr,
                 "%s\nusage: generate_book <file.db> [--accounts N] [--currencies N] [--categories N] "
                 "[--records N] [--years N] [--seed N] [--force]\n",
                 why);
    std::exit(2);
}

Options parseOptions(const QStringList &args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // Reads the next argument as an integer in [min, 100000000] and moves i past it; a
        // missing, non-numeric or out-of-range value ends the program through usage.
        auto number = [&](qint64 min) {
            if (i + 1 >= args.size())
                usage("missing value");
            bool ok = false;
            const qint64 v = args[++i].toLongLong(&ok);
            if (!ok || v < min || v > 100000000)
                usage("bad number");
            return v;
        };
        // Flags may come in any order, before or after the file, and a later copy of a flag
        // overwrites an earlier one.
        if (a == QLatin1String("--accounts"))
            o.accounts = int(number(1));
        else if (a == QLatin1String("--currencies"))
            o.currencies = int(number(1));
        else if (a == QLatin1String("--categories"))
            o.categories = int(number(2));
        else if (a == QLatin1String("--records"))
            o.records = int(number(0));
        else if (a == QLatin1String("--years"))
            o.years = int(number(1));
        else if (a == QLatin1String("--seed"))
            o.seed = quint64(number(0));
        else if (a == QLatin1String("--force"))
            o.force = true;
        else if (a.startsWith(QLatin1String("--")) || !o.file.isEmpty())
            usage("unknown argument");
        else
            o.file = a;
    }
    // A second positional argument was already rejected as unknown, so exactly one file is
    // accepted and none at all ends here.
    if (o.file.isEmpty())
        usage("no output file");
    return o;
}

// Turns a failed prepare or exec into an EDatabaseError that carries the driver's message and the
// statement text; main catches it and exits with 1.
void check(QSqlQuery &q, bool ok)
{
    if (!ok)
        throw EDatabaseError(q.lastError().text() + QStringLiteral("\n") + q.lastQuery());
}

// A category as inserted: its id, the definition it was drawn from, and its subcategory ids, where
// index 0 is the "-" one and serves as the default.
struct Category {
    qint64 id;
    const CategoryDef *def;
    QString title;
    std::vector<qint64> subcategoryIds; // the "-" one first
};

// One income or expense, built in two steps: generate fills everything except units, and finish
// derives units once the income scaling is known; seconds is day * 86400 plus the time of day and
// is used only for sorting.
struct Record {
    qint64 seconds; // since the first day, for ordering
    QString date;
    qint64 accountId;
    qint64 categoryId;
    qint64 subcategoryId;
    double mainRubles; // amount in the main currency before balancing
    double accountScale;
    bool whole;
    qint64 units = 0;
    int comment; // -1: none
};

// Rubles to Money units, rounded to kopecks as people write them.
qint64 kopecksToUnits(double rubles) { return std::llround(rubles * 100.0) * 100; }

} // namespace

// Builds the whole book in one transaction, checks the balances after the commit and prints a
// summary; usage errors exit with 2 and database errors with 1.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Options o = parseOptions(app.arguments());
    const QString file = QFileInfo(o.file).absoluteFilePath();
    const QString cs = QStringLiteral("Provider=SQLite;Data Source=%1").arg(file);

    const qint64 t0 = Bench::monoNs();
    try {
        if (QFileInfo::exists(file)) {
            if (!o.force)
                usage("the file exists (use --force to replace it)");
            // The -wal and -shm companion files of the SQLite database are removed too, so none is
            // left beside the new file.
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(file + QLatin1String(suffix));
        }
        DbConnection::createDatabaseFile(cs);
        // The tables come from the program's own createDB.sqls script, so the generated book has
        // the schema the program itself creates.
        ScriptRunner::run(Paths::sqlDir() + QStringLiteral("createDB.sqls"), cs);

        // Every random choice draws from this one generator in a fixed order, so the same seed and
        // options repeat the same choices with a given standard library; the dates still follow
        // today's date.
        std::mt19937_64 rng(o.seed);
        auto uniform = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
        auto chance = [&](double p) { return uniform(0, 1) < p; };
        // The median of this distribution is exp(log(median)) = median, and sigma sets the spread:
        // with sigma 1.0 about one amount in six is 2.7 times the median or more.
        auto lognormal = [&rng](double median, double sigma) {
            return std::lognormal_distribution<double>(std::log(median), sigma)(rng);
        };

        DbConnection db;
        db.setConnectionString(cs);
        db.open();
        // Everything from the deletes to the balance update runs inside this transaction and is
        // committed only at the end.
        DbTransaction tr(db);
        QSqlQuery q(db.database());

        // The starter rows of a new book are replaced by the generated ones.
        for (const char *t : {"INCOMINGS", "OUTCOMINGS", "INCOMINGS_REFERENCE", "OUTCOMINGS_REFERENCE",
                              "INCOMING_SUBCATEGORIES", "OUTCOMING_SUBCATEGORIES", "INCOMING_CATEGORIES",
                              "OUTCOMING_CATEGORIES", "ACCOUNTS", "CURRENCIES"})
            check(q, q.exec(QStringLiteral("DELETE FROM ") + QLatin1String(t)));
        // Clearing sqlite_sequence restarts AUTOINCREMENT numbering, so the generated ids start
        // again from 1.
        check(q, q.exec(QStringLiteral("DELETE FROM sqlite_sequence")));

        // Currencies.
        std::vector<qint64> currencyIds;
        std::vector<double> currencyScales;
        QHash<QString, int> currencyByCode;
        check(q, q.prepare(QStringLiteral(
                     "INSERT INTO CURRENCIES (title, scale, code, main, shorttitle) VALUES (?, ?, ?, ?, ?)")));
        // Currency i uses table entry i mod 10. Past the table's end the titles get a suffix, e.g.
        // i = 12 uses entry 2 with " 2" and code X12, and gets a random rate in [0.5, 120) rounded
        // to four decimals.
        for (int i = 0; i < o.currencies; ++i) {
            const int n = int(std::size(kCurrencies));
            const CurrencyDef &d = kCurrencies[i % n];
            const QString suffix = i < n ? QString() : QStringLiteral(" %1").arg(i / n + 1);
            // Index 0 is the main currency with scale 1, whatever the table says.
            const double scale = i == 0 ? 1.0 : (i < n ? d.scale : std::round(uniform(0.5, 120) * 10000) / 10000);
            q.bindValue(0, QString::fromUtf8(d.title) + suffix);
            q.bindValue(1, scale);
            q.bindValue(2, i < n ? QString::fromLatin1(d.code) : QStringLiteral("X%1").arg(i, 2, 10, QLatin1Char('0')));
            q.bindValue(3, i == 0 ? 1 : 0);
            q.bindValue(4, QString::fromUtf8(d.shortTitle) + suffix);
            check(q, q.exec());
            currencyIds.push_back(q.lastInsertId().toLongLong());
            currencyScales.push_back(scale);
            // Only the table's own codes are registered, so accounts can find their currency by
            // code.
            if (i < n)
                currencyByCode.insert(QString::fromLatin1(d.code), i);
        }

        // Accounts: the first ones carry most of the records.
        struct Account {
            qint64 id;
            double scale;
            qint64 startUnits;
        };
        std::vector<Account> accounts;
        std::vector<double> accountWeights;
        // cur_balance starts at 0 and is set from the records at the end.
        check(q, q.prepare(QStringLiteral("INSERT INTO ACCOUNTS (title, comments, start_balance, cur_balance, "
                                          "currencyid) VALUES (?, ?, ?, 0, ?)")));
        for (int i = 0; i < o.accounts; ++i) {
            const int n = int(std::size(kAccounts));
            const AccountDef &d = kAccounts[i % n];
            // An account keeps its listed currency only if that currency was generated: with
            // --currencies 2, the account listed as EUR (index 2) falls back. The fallback for a
            // repeated account (i ≥ 20), when there are several currencies, is a random non-main
            // currency one time in five; otherwise it is the main currency.
            int cur = currencyByCode.value(QString::fromLatin1(d.code), -1);
            if (cur < 0 || cur >= o.currencies)
                cur = i >= n && o.currencies > 1 && chance(0.2) ? 1 + int(rng() % quint64(o.currencies - 1)) : 0;
            // Repeated accounts get a random whole opening amount in [-5000, 200000).
            const double startRubles = i < n ? d.startRubles : std::round(uniform(-5000, 200000));
            const qint64 start = kopecksToUnits(startRubles);
            q.bindValue(0, QString::fromUtf8(d.title) + (i < n ? QString() : QStringLiteral(" %1").arg(i / n + 1)));
            // Only listed accounts carry their comment; repeated ones store NULL.
            q.bindValue(1, d.comment && i < n ? QVariant(QString::fromUtf8(d.comment)) : QVariant());
            q.bindValue(2, start);
            q.bindValue(3, currencyIds[cur]);
            check(q, q.exec());
            // The currency's scale and the opening units are kept for the amount conversion and
            // the final balances.
            accounts.push_back({q.lastInsertId().toLongLong(), currencyScales[cur], start});
            // The weights 1/(i+1)^1.2 make the early accounts dominate: the first gets 1, the
            // second about 0.435 and the tenth about 0.063, relative to each other.
            accountWeights.push_back(1.0 / std::pow(i + 1, 1.2));
        }

        // Categories, each with its "-" subcategory first.
        const int incomeCount = std::max(1, int(std::lround(o.categories * 0.3)));
        // Incomes get 30% of --categories, rounded and at least one; expenses get the rest, at
        // least one. The default 40 gives 12 and 28, and 2 gives 1 and 1.
        const int expenseCount = std::max(1, o.categories - incomeCount);
        // Counts every subcategory row written, the "-" ones included, for the summary.
        int subcategoryCount = 0;
        // Inserts count categories into catTable, cycling through defs. Past their end the title
        // comes from extraName with the 1-based position, and the reused definition's subcategory
        // list is repeated.
        auto makeCategories = [&](const std::vector<CategoryDef> &defs, int count, const char *catTable,
                                  const char *subTable, const QString &extraName) {
            std::vector<Category> cats;
            QSqlQuery cq(db.database());
            QSqlQuery sq(db.database());
            check(cq, cq.prepare(QStringLiteral("INSERT INTO %1 (title) VALUES (?)").arg(QLatin1String(catTable))));
            check(sq, sq.prepare(
                          QStringLiteral("INSERT INTO %1 (title, parentid) VALUES (?, ?)").arg(QLatin1String(subTable))));
            for (int i = 0; i < count; ++i) {
                const int n = int(defs.size());
                Category c;
                c.def = &defs[i % n];
                c.title = i < n ? QString::fromUtf8(c.def->title) : extraName.arg(i + 1);
                cq.bindValue(0, c.title);
                check(cq, cq.exec());
                c.id = cq.lastInsertId().toLongLong();
                // The "-" row is inserted before the definition's own subcategories, which keeps
                // it at index 0 of subcategoryIds.
                QStringList subs{QStringLiteral("-")};
                for (const char *s : c.def->subcategories)
                    subs << QString::fromUtf8(s);
                for (const QString &s : subs) {
                    sq.bindValue(0, s);
                    sq.bindValue(1, c.id);
                    check(sq, sq.exec());
                    c.subcategoryIds.push_back(sq.lastInsertId().toLongLong());
                    ++subcategoryCount;
                }
                cats.push_back(std::move(c));
            }
            return cats;
        };
        const std::vector<Category> incomeCats = makeCategories(kIncomeCategories, incomeCount, "INCOMING_CATEGORIES",
                                                                "INCOMING_SUBCATEGORIES", QStringLiteral("Доходы %1"));
        const std::vector<Category> expenseCats = makeCategories(
            kExpenseCategories, expenseCount, "OUTCOMING_CATEGORIES", "OUTCOMING_SUBCATEGORIES", QStringLiteral("Расходы %1"));

        // Records, spread over the years ending today, written in date order
        // as a person enters them.
        const QDate last = QDate::currentDate();
        // Going back the given years and forward one day, with days counting both ends, gives a
        // span of exactly that many calendar years that ends today.
        const QDate first = last.addYears(-o.years).addDays(1);
        const qint64 days = first.daysTo(last) + 1;
        // Built once and shared by incomes and expenses, so both favour the same leading accounts.
        std::discrete_distribution<int> pickAccount(accountWeights.begin(), accountWeights.end());
        auto generate = [&](const std::vector<Category> &cats, int count) {
            std::vector<double> w;
            for (const Category &c : cats)
                w.push_back(c.def->weight);
            // Category weights are relative within the list passed in, so income and expense
            // weights never compete.
            std::discrete_distribution<int> pickCategory(w.begin(), w.end());
            std::vector<Record> out;
            out.reserve(size_t(count));
            for (int i = 0; i < count; ++i) {
                Record r;
                // Each record falls on a day drawn from 0 .. days - 1, counted from first.
                const qint64 day = qint64(rng() % quint64(days));
                const QDate d = first.addDays(day);
                // A quarter of the records carry the time they were entered.
                qint64 secs = 0;
                r.date = d.toString(Qt::ISODate);
                // The time lies between 07:00:00 and 22:59:59, since secs is 7 h plus less than 16
                // h; records without a time keep secs 0 and so sort before the timed ones of the
                // same day.
                if (chance(0.25)) {
                    secs = 7 * 3600 + qint64(rng() % (16 * 3600));
                    r.date += QStringLiteral(" %1:%2:%3")
                                  .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                                  .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                                  .arg(secs % 60, 2, 10, QLatin1Char('0'));
                }
                r.seconds = day * 86400 + secs;
                const Account &a = accounts[size_t(pickAccount(rng))];
                const Category &c = cats[size_t(pickCategory(rng))];
                r.accountId = a.id;
                r.categoryId = c.id;
                // Half the records keep the "-" subcategory.
                r.subcategoryId = c.subcategoryIds.size() > 1 && chance(0.5)
                                      ? c.subcategoryIds[1 + rng() % (c.subcategoryIds.size() - 1)]
                                      : c.subcategoryIds[0];
                // mainRubles is still in the main currency; the account's scale is kept for the
                // conversion in finish.
                r.mainRubles = lognormal(c.def->medianRubles, c.def->spread);
                r.accountScale = a.scale;
                // About 70% of records may be rounded to whole units later, if they come to 1000
                // or more.
                r.whole = chance(0.7);
                r.comment = chance(0.12) ? int(rng() % std::size(kComments)) : -1;
                out.push_back(std::move(r));
            }
            // stable_sort keeps the draw order among records with equal seconds, so the row order
            // depends only on the random draws.
            std::stable_sort(out.begin(), out.end(), [](const Record &x, const Record &y) { return x.seconds < y.seconds; });
            return out;
        };
        // Records split 30% incomes and 70% expenses: the default 100000 gives 30000 and 70000.
        const int incomes = int(std::lround(o.records * 0.3));
        const int expenses = o.records - incomes;
        auto insertRecords = [&](const char *table, const std::vector<Record> &rows) {
            QSqlQuery iq(db.database());
            check(iq, iq.prepare(QStringLiteral("INSERT INTO %1 (cdate, accountid, cvalue, categoryid, subcategoryid, "
                                                "comments) VALUES (?, ?, ?, ?, ?, ?)")
                                     .arg(QLatin1String(table))));
            for (const Record &r : rows) {
                iq.bindValue(0, r.date);
                iq.bindValue(1, r.accountId);
                iq.bindValue(2, r.units);
                iq.bindValue(3, r.categoryId);
                iq.bindValue(4, r.subcategoryId);
                iq.bindValue(5, r.comment >= 0 ? QVariant(QString::fromUtf8(kComments[r.comment])) : QVariant());
                check(iq, iq.exec());
            }
        };
        // Incomes are drawn before expenses from the same generator, so changing the income count
        // also shifts which values the expenses get.
        std::vector<Record> incomeRows = generate(incomeCats, incomes);
        std::vector<Record> expenseRows = generate(expenseCats, expenses);
        // Incomes are scaled so that they exceed the expenses by a few per cent
        // over the years, as in a real household: balances stay plausible
        // whatever the mix of records asked for.
        double incomeTotal = 0;
        double expenseTotal = 0;
        for (const Record &r : incomeRows)
            incomeTotal += r.mainRubles;
        for (const Record &r : expenseRows)
            expenseTotal += r.mainRubles;
        // This factor makes the scaled incomes total 4% more than the expenses in the main
        // currency: expenses of 1000000 against incomes of 2000000 give 1.04 × 1000000 / 2000000 =
        // 0.52. It stays 1 when either side has nothing.
        const double incomeFactor = incomeTotal > 0 && expenseTotal > 0 ? 1.04 * expenseTotal / incomeTotal : 1.0;
        auto finish = [](std::vector<Record> &rows, double factor) {
            for (Record &r : rows) {
                // Dividing by the account's scale gives the amount in the account's currency: 1200
                // on an account of scale 78.2267 becomes about 15.34.
                double rubles = r.mainRubles * factor / r.accountScale;
                if (rubles >= 1000 && r.whole)
                    rubles = std::round(rubles); // large sums are usually whole
                // The floor of 100 units, one kopeck after kopecksToUnits, keeps every record
                // above zero: 0.004 alone would round to 0 units.
                r.units = std::max<qint64>(100, kopecksToUnits(rubles));
            }
        };
        finish(incomeRows, incomeFactor);
        finish(expenseRows, 1.0);
        insertRecords("INCOMINGS", incomeRows);
        insertRecords("OUTCOMINGS", expenseRows);

        // Current balances, exact: start + incomes - expenses per account.
        QHash<qint64, Money> movement;
        // Sums per account are taken from the stored units, so each balance matches what was
        // written, kopeck rounding included.
        for (const auto &[table, sign] : {std::pair{"INCOMINGS", 1}, std::pair{"OUTCOMINGS", -1}}) {
            check(q, q.exec(QStringLiteral("SELECT accountid, SUM(cvalue) FROM %1 GROUP BY accountid")
                                .arg(QLatin1String(table))));
            while (q.next()) {
                const Money sum = Money::fromUnits(q.value(1).toLongLong());
                movement[q.value(0).toLongLong()] += sign > 0 ? sum : -sum;
            }
        }
        // Releases the last SELECT's result before the query object is prepared again.
        q.finish();
        check(q, q.prepare(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = ? WHERE id = ?")));
        for (const Account &a : accounts) {
            // Balance = start + incomes − expenses, e.g. a start of 100 units with 500 in incomes
            // and 200 in expenses gives 400.
            q.bindValue(0, (Money::fromUnits(a.startUnits) + movement.value(a.id)).units());
            q.bindValue(1, a.id);
            check(q, q.exec());
        }
        // The cross-check below reads the rows back only after this commit.
        tr.commit();

        // A cross-check that the balances add up in SQL as well.
        const qint64 wrong = db.scalar(QStringLiteral(
            "SELECT COUNT(*) FROM ACCOUNTS a WHERE a.cur_balance <> a.start_balance"
            " + COALESCE((SELECT SUM(cvalue) FROM INCOMINGS WHERE accountid = a.id), 0)"
            " - COALESCE((SELECT SUM(cvalue) FROM OUTCOMINGS WHERE accountid = a.id), 0)")).toLongLong();
        db.close();
        // A mismatch is reported as a database error after the commit, so the written file stays
        // in place.
        if (wrong != 0)
            throw EDatabaseError(QStringLiteral("%1 account balances do not add up").arg(wrong));

        // The time covers everything since before the old file was removed, the schema script
        // included; the size is in decimal megabytes.
        std::printf("%s\n"
                    "  currencies:    %d (main: %s)\n"
                    "  accounts:      %d\n"
                    "  categories:    %d income, %d expense, %d subcategories\n"
                    "  records:       %d incomes, %d expenses, %s .. %s\n"
                    "  file size:     %.1f MB\n"
                    "  time:          %.0f ms\n",
                    qPrintable(file), o.currencies, kCurrencies[0].code, o.accounts, incomeCount, expenseCount,
                    subcategoryCount, incomes, expenses, qPrintable(first.toString(Qt::ISODate)),
                    qPrintable(last.toString(Qt::ISODate)), double(QFileInfo(file).size()) / 1e6, Bench::msSince(t0));
    } catch (const EAppError &e) {
        std::fprintf(stderr, "generate_book: %s\n", e.what());
        return 1;
    }
    return 0;
}
