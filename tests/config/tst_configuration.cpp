// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/config/ConnectionTemplates.h"
#include "engine/config/cConfiguration.h"
#include "engine/core/Exceptions.h"
#include "engine/core/Tools.h"

#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using TestSupport::ReadFile;
using TestSupport::WriteFile;

// Readable and writable by its owner, nobody else.
static bool IsPrivate(const QString &path)
{
    // Every group and other bit, so any one of them set makes the file count as shared.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The owner must have read and write but not execute. For example, 0600 passes; 0644 fails on
    // ReadGroup and ReadOther; 0700 fails on ExeOwner.
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    return !(permissions & others) && (permissions & QFileDevice::ReadOwner) &&
           (permissions & QFileDevice::WriteOwner) && !(permissions & QFileDevice::ExeOwner);
}

// Qt Test runs each private slot as a test function, and each slot ending in _data supplies the
// rows for the slot of the same name without that suffix. Every test works on a config file inside
// the temporary folder that init creates.
class TestConfiguration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function, and before every row of a data-driven one, so
    // no test sees another's file.
    void init();
    void withoutAFileTheDefaultDocumentStandsIn();
    void firstWriteCreatesTheDefaultContentPrivately();
    void everyFieldSurvivesARoundTrip_data();
    void everyFieldSurvivesARoundTrip();
    void charactersOutsideLatin1BecomeCharacterReferences();
    void utf8DeclarationIsWrittenAsUtf8();
    void latin1FileIsReadAsLatin1();
    void backupFolderFromTheTablesElement_data();
    void backupFolderFromTheTablesElement();
    void tablesWithoutEntriesAreDroppedOnWrite();
    void onlyChildrenNamedTableAreRead();
    void unknownContentPassesThroughInOrder();
    void newElementsBearAttributesInWriteOrder();
    void aParameterTakenOutStaysInTheFile();
    void emptyConnectionValuesReadBackEmpty();
    void unreadableFilesRaiseAndStayUnchanged_data();
    void unreadableFilesRaiseAndStayUnchanged();
    void foreignRootReadsEmptyAndRefusesToWrite();
    void saveIntoAMissingFolderRaises();
    void failedSaveLeavesTheOldFileWhole();
    void rewriteKeepsTheFilePrivate();
    void changesAfterReadingAWrittenFileReachTheFile_data();
    void changesAfterReadingAWrittenFileReachTheFile();
    void programSettingsLiveInTheirOwnElement_data();
    void programSettingsLiveInTheirOwnElement();
    void jobsLiveInTheTransfersElement_data();
    void jobsLiveInTheTransfersElement();
    void transferSwitchesLiveInTheTransfersElement_data();
    void transferSwitchesLiveInTheTransfersElement();

private:
    // Follows m_dir, so the path changes each time init replaces the folder.
    QString configPath() const { return m_dir->path() + QStringLiteral("/Saver.config"); }
    // Replacing the pointer destroys the previous QTemporaryDir, which by default removes its
    // folder and everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestConfiguration::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // BackupPath is the fallback folder that backupFolderFromTheTablesElement expects to be read
    // back when the tables element gives no path or an empty one. It keeps its trailing slash,
    // like the paths written in the rows.
    BackupPath = m_dir->path() + QStringLiteral("/backup/");
}

// With no file present, Read fills in built-in defaults and must not create the file.
void TestConfiguration::withoutAFileTheDefaultDocumentStandsIn()
{
    cConfiguration config(configPath());
    config.Read();
    // The defaults come in a fixed order, which the first write reproduces as attribute order.
    QCOMPARE(config.FConnection.parameters->Lines(),
             (QStringList{"password=WARPE7", "user=sa", "catalog=qolma", "server=.\\SQLEXPRESS"}));
    // The connection string stays the template with its %name% placeholders, and no parameter is
    // substituted into it.
    QCOMPARE(config.FConnection.connection_string, SqlLoginTemplate);
    QCOMPARE(config.FAppearence.skin, QStringLiteral("Amakrits"));
    QVERIFY(config.FTables.isEmpty());
    // No tables and no backup folder are read by default, so the backup path stays empty rather
    // than taking BackupPath.
    QCOMPARE(config.Fbackup_path, QString());
    // Reading alone never writes the file.
    QVERIFY(!QFileInfo::exists(configPath()));
}

// Writing the defaults produces an exact byte layout: a Latin-1 declaration, no whitespace between
// elements, and no tables element, because the table list is empty.
void TestConfiguration::firstWriteCreatesTheDefaultContentPrivately()
{
    cConfiguration config(configPath());
    config.Read();
    config.Write();
    // The connection attributes follow the parameter order, and the connection string becomes the
    // element's text.
    QCOMPARE(ReadFile(configPath()),
             QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><configuration>"
                        "<connection password=\"WARPE7\" user=\"sa\" catalog=\"qolma\" "
                        "server=\".\\SQLEXPRESS\">Provider=SQLOLEDB.1;Password=%password%;"
                        "Persist Security Info=True;User ID=%user%;Initial Catalog=%catalog%;"
                        "Data Source=%server%</connection><appearence skin=\"Amakrits\"/>"
                        "</configuration>"));
    // A file created by Write is private to its owner from the start.
    QVERIFY(IsPrivate(configPath()));
}

// Each row sets every field that Write stores, so the round trip covers tables, parameters, skin
// and backup folder together.
void TestConfiguration::everyFieldSurvivesARoundTrip_data()
{
    QTest::addColumn<tTableNames>("tables");
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QString>("skin");
    QTest::addColumn<QString>("backup");

    QTest::newRow("plain") << tTableNames{{"dbo.Orders", "", "orders.dat"},
                                          {"Customers", "", "cust.dat"}}
                           << QStringList{"server=srv", "catalog=db", "user=u", "password=p"}
                           << "Ruby Graphite"
                           << "/srv/backup/";
    // Every XML special character appears in each kind of field. The password holds the literal
    // text "&amp;", which must read back as those five characters and not as a single '&'.
    QTest::newRow("characters XML escapes")
        << tTableNames{{"[a&b]", "select * from t where a < 3 and b > \"x\" and c = 'y' & 1",
                        "a&b<>\"'.dat"}}
        << QStringList{"server=a&b", "password=<\"'>&amp;", "user=x"} << "&<>\"'"
        << "/tmp/a&b/";
    // These strings mix Latin-1 characters, characters beyond Latin-1, and a character outside the
    // Basic Multilingual Plane, which QString stores as a surrogate pair.
    QTest::newRow("latin-1 and beyond")
        << tTableNames{{"Façade", "select 'é', '中文', '😀'", "naïve-中.dat"}}
        << QStringList{"server=Zürich", "password=密码"} << "Émeraude"
        << "/données/中/";
    // An XML parser turns raw CR LF in text into LF, so this row checks that a script's carriage
    // returns and tabs come back unchanged.
    QTest::newRow("multi-line script")
        << tTableNames{{"t", "select 1\r\nfrom t\r\n", "t.dat"}, {"u", "a\nb\tc", "u.dat"}}
        << QStringList{"server=s"} << ""
        << "/b/";
    // Empty table and file names, plus a parameter with an empty value, must still read back as
    // entries.
    QTest::newRow("empty names") << tTableNames{{"", "", ""}, {"t", "", ""}}
                                 << QStringList{"server="} << "Light"
                                 << "/b/";
    // The values contain '=' and leading and trailing blanks, and both must survive untouched.
    QTest::newRow("value with equals and blanks")
        << tTableNames{{"t", "", "t.dat"}} << QStringList{"password= a=b ", "user=  "} << "Light"
        << "/b/";
}

// The writing config lives in its own scope, so it is gone before a fresh object reads the file
// back.
void TestConfiguration::everyFieldSurvivesARoundTrip()
{
    QFETCH(tTableNames, tables);
    QFETCH(QStringList, parameters);
    QFETCH(QString, skin);
    QFETCH(QString, backup);

    {
        cConfiguration config(configPath());
        // Read first, so the later changes start from the defaults.
        config.Read();
        // Clearing first leaves only the row's parameters, and drops the defaults.
        config.FConnection.parameters->Clear();
        for (const QString &line : parameters)
            config.FConnection.parameters->Add(line);
        config.FAppearence.skin = skin;
        config.FTables = tables;
        config.Fbackup_path = backup;
        config.Write();
    }
    cConfiguration config(configPath());
    config.Read();
    QCOMPARE(config.FTables, tables);
    QCOMPARE(config.FAppearence.skin, skin);
    QCOMPARE(config.Fbackup_path, backup);
    for (const QString &line : parameters) {
        // The expected value is whatever follows the name and the one character after it. For
        // example, for "password= a=b " with the name "password" (8 characters), mid(9) gives "
        // a=b ".
        const QString name = cParameters::NameOf(line);
        QCOMPARE(config.FConnection.parameters->Value(name), line.mid(name.size() + 1));
    }
    // Replacing every parameter leaves the default connection string unchanged.
    QCOMPARE(config.FConnection.connection_string, SqlLoginTemplate);
}

// In a Latin-1 file, characters that Latin-1 cannot hold must be written as character references
// instead of being lost.
void TestConfiguration::charactersOutsideLatin1BecomeCharacterReferences()
{
    {
        cConfiguration config(configPath());
        config.Read();
        config.FTables = {{QStringLiteral("中"), QStringLiteral("é😀"), QStringLiteral("x.dat")}};
        config.Fbackup_path = QStringLiteral("/b/");
        config.Write();
    }
    const QByteArray bytes = ReadFile(configPath());
    // U+4E2D is written as a hexadecimal reference inside the attribute.
    QVERIFY(bytes.contains("tablename=\"&#x4E2D;\""));
    // The é stays a single Latin-1 byte. The emoji becomes one reference to its whole code point,
    // not two references for its surrogate halves.
    QVERIFY(bytes.contains("\xE9&#x1F600;"));
    // A lossy encoder would leave a '?' right before the closing quote of the file name.
    QVERIFY(!bytes.contains('?' + QByteArray("\">")));
    QVERIFY(!bytes.contains("\xC3\xA9")); // no UTF-8 in a Latin-1 file
}

// An existing file's UTF-8 declaration decides the output encoding, so nothing is turned into
// references.
void TestConfiguration::utf8DeclarationIsWrittenAsUtf8()
{
    // The newline after the declaration is never compared, because the test only checks the
    // declaration prefix and the attribute.
    WriteFile(configPath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>"
                            "<appearence skin=\"Luna\"/></configuration>");
    {
        cConfiguration config(configPath());
        config.Read();
        config.FAppearence.skin = QStringLiteral("é中");
        config.Write();
    }
    const QByteArray bytes = ReadFile(configPath());
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // The UTF-8 bytes of the two characters set just above, written raw.
    QVERIFY(bytes.contains("skin=\"\xC3\xA9\xE4\xB8\xAD\""));
    cConfiguration config(configPath());
    config.Read();
    QCOMPARE(config.FAppearence.skin, QStringLiteral("é中"));
}

// Bytes are decoded as the declaration says, so each 0xE9 becomes é.
void TestConfiguration::latin1FileIsReadAsLatin1()
{
    WriteFile(configPath(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<configuration>"
                            "<appearence skin=\"R\xE9sum\xE9\"/></configuration>");
    cConfiguration config(configPath());
    config.Read();
    QCOMPARE(config.FAppearence.skin, QStringLiteral("Résumé"));
}

void TestConfiguration::backupFolderFromTheTablesElement_data()
{
    QTest::addColumn<QByteArray>("tablesElement");
    QTest::addColumn<bool>("useBackupPath");
    QTest::addColumn<QString>("backup");
    // A given path is used as is. In the other two rows, the folder falls back to BackupPath.
    QTest::newRow("path given") << QByteArray("<tables path=\"/data/b/\"><table tablename=\"t\" "
                                              "filename=\"t.dat\"/></tables>")
                                << false << "/data/b/";
    QTest::newRow("empty path") << QByteArray("<tables path=\"\"><table tablename=\"t\" "
                                              "filename=\"t.dat\"/></tables>")
                                << true << "";
    QTest::newRow("missing path") << QByteArray("<tables><table tablename=\"t\" "
                                                "filename=\"t.dat\"/></tables>")
                                  << true << "";
}

void TestConfiguration::backupFolderFromTheTablesElement()
{
    QFETCH(QByteArray, tablesElement);
    QFETCH(bool, useBackupPath);
    QFETCH(QString, backup);
    // Rows with useBackupPath ignore their backup column and expect the fallback.
    const QString expected = useBackupPath ? BackupPath : backup;
    WriteFile(configPath(), "<configuration>" + tablesElement + "</configuration>");
    {
        cConfiguration config(configPath());
        config.Read();
        QCOMPARE(config.Fbackup_path, expected);
        QCOMPARE(config.FTables.size(), 1);
        // A self-closing table element reads as an empty script.
        QCOMPARE(config.FTables.at(0).script, QString());
        config.Write();
    }
    // The folder that was read, fallback included, is written back as the path attribute.
    QVERIFY(ReadFile(configPath()).contains("path=\"" + expected.toUtf8() + "\""));
    // An entry with an empty script is written back self-closing.
    QVERIFY(ReadFile(configPath()).contains("<table tablename=\"t\" filename=\"t.dat\"/>"));
}

// A tables element with no entries is read for its path, but Write leaves the element out, so the
// folder is lost too.
void TestConfiguration::tablesWithoutEntriesAreDroppedOnWrite()
{
    WriteFile(configPath(), "<configuration><tables path=\"/data/b/\"/></configuration>");
    {
        cConfiguration config(configPath());
        config.Read();
        QVERIFY(config.FTables.isEmpty());
        QCOMPARE(config.Fbackup_path, QStringLiteral("/data/b/"));
        config.Write();
    }
    // Neither the element nor its path attribute appears anywhere in the new file.
    QVERIFY(!ReadFile(configPath()).contains("tables"));
    cConfiguration config(configPath());
    config.Read();
    // With no tables element left, the backup path reads back empty, as for a missing file.
    QCOMPARE(config.Fbackup_path, QString());
}

// Only children named exactly "table" count, in lower case. Other elements and comments inside
// tables are skipped on read and do not come back on write.
void TestConfiguration::onlyChildrenNamedTableAreRead()
{
    WriteFile(configPath(), "<configuration><tables path=\"/b/\"><Table tablename=\"upper\"/>"
                            "<table tablename=\"one\" filename=\"1.dat\">select 1</table>"
                            "<!-- note --><view tablename=\"v\"/>"
                            "<table tablename=\"two\" filename=\"2.dat\"/></tables>"
                            "</configuration>");
    {
        cConfiguration config(configPath());
        config.Read();
        // "upper" is skipped because its element name differs in case, and the view because of its
        // name.
        QCOMPARE(config.FTables, (tTableNames{{"one", "select 1", "1.dat"}, {"two", "", "2.dat"}}));
        config.Write();
    }
    const QByteArray bytes = ReadFile(configPath());
    QVERIFY(!bytes.contains("upper"));
    QVERIFY(!bytes.contains("<view"));
    // A non-empty script is written as the element's text.
    QVERIFY(bytes.contains("<table tablename=\"one\" filename=\"1.dat\">select 1</table>"));
}

// Content the reader doesn't know must come back byte for byte and in place: the prolog comment,
// the root's attributes, the unknown elements, the processing instruction and extra attributes.
// Only the tables element moves, after <after/>.
void TestConfiguration::unknownContentPassesThroughInOrder()
{
    const QByteArray original =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- settings -->"
        "<configuration version=\"2\"><extra a=\"1\"><deep>text &amp; more</deep></extra>"
        "<connection zeta=\"z\" server=\"old\" alpha=\"a\">DSN=mine</connection>"
        "<appearence theme=\"x\" skin=\"Luna\" size=\"9\"/><?keep me?>"
        "<tables path=\"/b/\"><table tablename=\"t\" filename=\"t.dat\"/></tables>"
        "<after/></configuration>";
    WriteFile(configPath(), original);
    {
        cConfiguration config(configPath());
        config.Read();
        // Parameters come in file attribute order and include names the defaults don't have.
        QCOMPARE(config.FConnection.parameters->Lines(),
                 (QStringList{"zeta=z", "server=old", "alpha=a"}));
        QCOMPARE(config.FConnection.connection_string, QStringLiteral("DSN=mine"));
        // The row sets server and catalog and leaves the other two fields empty. In the output,
        // server is changed in place and catalog is added last, while the existing text stays.
        SaveConnectionFields(config.FConnection, {"new", "cat", "", ""});
        config.FAppearence.skin = QStringLiteral("Carbon");
        config.Write();
    }
    // Compared with the input, tables now follows <after/>, which shows that Write appends it at
    // the end of the root.
    QCOMPARE(ReadFile(configPath()),
             QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- settings -->"
                        "<configuration version=\"2\"><extra a=\"1\"><deep>text &amp; more</deep>"
                        "</extra><connection zeta=\"z\" server=\"new\" alpha=\"a\" "
                        "catalog=\"cat\">DSN=mine</connection>"
                        "<appearence theme=\"x\" skin=\"Carbon\" size=\"9\"/><?keep me?>"
                        "<after/><tables path=\"/b/\"><table tablename=\"t\" filename=\"t.dat\"/>"
                        "</tables></configuration>"));
}

// From an empty root, every element is created anew, in the order connection, appearence, tables.
void TestConfiguration::newElementsBearAttributesInWriteOrder()
{
    WriteFile(configPath(), "<configuration/>");
    {
        cConfiguration config(configPath());
        config.Read();
        // An existing file without a connection element gives no parameters. The defaults apply
        // only when the file is missing.
        QVERIFY(config.FConnection.parameters->Lines().isEmpty());
        for (const char *line : {"user=u", "server=s", "catalog=c", "password=p"})
            config.FConnection.parameters->Add(QLatin1String(line));
        config.FTables = {{QStringLiteral("t"), QStringLiteral("q"), QStringLiteral("f")}};
        config.Fbackup_path = QStringLiteral("/b/");
        config.Write();
    }
    // New attributes follow the list's insertion order (user, server, catalog, password), not the
    // default order. The connection has no text because its string is empty, and an empty skin is
    // still written.
    QCOMPARE(ReadFile(configPath()),
             QByteArray("<configuration><connection user=\"u\" server=\"s\" catalog=\"c\" "
                        "password=\"p\"/><appearence skin=\"\"/><tables path=\"/b/\">"
                        "<table tablename=\"t\" filename=\"f\">q</table></tables>"
                        "</configuration>"));
    cConfiguration config(configPath());
    config.Read();
    // No text in the element reads back as an empty connection string, not as the template.
    QCOMPARE(config.FConnection.connection_string, QString());
}

// Parameters taken out of the list are not deleted from the file; their attributes keep the values
// they had.
void TestConfiguration::aParameterTakenOutStaysInTheFile()
{
    {
        cConfiguration config(configPath());
        config.Read();
        SaveConnectionFields(config.FConnection, {"srv", "db", "", ""});
        // The two empty fields removed user and password from the list, so only server and catalog
        // are left.
        QCOMPARE(config.FConnection.parameters->Count(), 2);
        config.Write();
    }
    cConfiguration config(configPath());
    config.Read();
    // Reading back brings the removed parameters in again with their old values, in the file's
    // attribute order.
    QCOMPARE(config.FConnection.parameters->Lines(),
             (QStringList{"password=WARPE7", "user=sa", "catalog=db", "server=srv"}));
    QCOMPARE(config.FConnection.connection_string, SqlLoginTemplate);
}

// An empty attribute value reads as "name=", with nothing after the '='.
void TestConfiguration::emptyConnectionValuesReadBackEmpty()
{
    WriteFile(configPath(),
              "<configuration><connection password=\"\" server=\"\"/></configuration>");
    cConfiguration config(configPath());
    config.Read();
    QCOMPARE(config.FConnection.parameters->Lines(), (QStringList{"password=", "server="}));
}

// Each row pairs broken content with a piece of the error message: a missing root, the line of a
// parse error, or the quoted name of an element whose content is not allowed.
void TestConfiguration::unreadableFilesRaiseAndStayUnchanged_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("empty file") << QByteArray() << "No document element";
    QTest::newRow("not XML") << QByteArray("hello") << "line 1";
    // The error is reported on the second line, where the document ends without closing <tables>.
    QTest::newRow("unclosed") << QByteArray("<configuration>\n<tables>") << "line 2";
    // A table may hold only text, so a child element is an error.
    QTest::newRow("element inside a table")
        << QByteArray("<configuration><tables><table tablename=\"t\">a<b/></table></tables>"
                      "</configuration>")
        << "\"table\"";
    // A comment is rejected inside connection, although comments elsewhere pass through.
    QTest::newRow("comment inside connection")
        << QByteArray("<configuration><connection><!--x--></connection></configuration>")
        << "\"connection\"";
}

// Read must raise EXmlFileError and must not touch the unreadable file.
void TestConfiguration::unreadableFilesRaiseAndStayUnchanged()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, messagePart);
    WriteFile(configPath(), content);
    cConfiguration config(configPath());
    try {
        config.Read();
        QFAIL("Read raised nothing");
    } catch (const EXmlFileError &error) {
        // On failure, QVERIFY2 prints the whole message, so a mismatch shows what was raised.
        QVERIFY2(error.message().contains(messagePart), qPrintable(error.message()));
    }
    QCOMPARE(ReadFile(configPath()), content);
}

// A root other than <configuration> reads as empty fields, not defaults, and Write refuses to
// overwrite it.
void TestConfiguration::foreignRootReadsEmptyAndRefusesToWrite()
{
    const QByteArray content = "<settings><connection server=\"s\"/></settings>";
    WriteFile(configPath(), content);
    cConfiguration config(configPath());
    config.Read();
    QCOMPARE(config.FConnection.parameters->Count(), 0);
    QCOMPARE(config.FAppearence.skin, QString());
    QVERIFY_THROWS_EXCEPTION(EXmlFileError, config.Write());
    QCOMPARE(ReadFile(configPath()), content);
}

// Read succeeds without a file. Write then fails because the folder doesn't exist, and the object
// keeps its values.
void TestConfiguration::saveIntoAMissingFolderRaises()
{
    cConfiguration config(m_dir->path() + QStringLiteral("/missing/Saver.config"));
    config.Read();
    QVERIFY_THROWS_EXCEPTION(EFileSystemError, config.Write());
    QCOMPARE(config.FAppearence.skin, QStringLiteral("Amakrits"));
}

// A save that fails part-way must leave the previous file byte for byte and leave no temporary
// file beside it.
void TestConfiguration::failedSaveLeavesTheOldFileWhole()
{
    cConfiguration config(configPath());
    config.Read();
    config.Write();
    const QByteArray before = ReadFile(configPath());

    // Each entry adds about 40 bytes, so 200 of them make the document several kilobytes, far past
    // the 1024-byte limit set below.
    for (int i = 0; i < 200; ++i)
        config.FTables.append({QStringLiteral("table%1").arg(i), QString(), QStringLiteral("f")});
    config.Fbackup_path = QStringLiteral("/b/");

    // A file size limit makes the write fail half-way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // The current limits are saved so they can be restored whatever Write does.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    // Only the soft limit is lowered. With SIGXFSZ ignored, a write past 1024 bytes fails with an
    // error instead of ending the process.
    limited.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &limited);
    bool raised = false;
    try {
        config.Write();
    } catch (const EFileSystemError &) {
        raised = true;
    }
    // Restored before any check, because a failing QVERIFY returns early and would otherwise leave
    // the limit on for later tests.
    setrlimit(RLIMIT_FSIZE, &previous);
    QVERIFY(raised);
    QCOMPARE(ReadFile(configPath()), before);
    // Only the config file is left, so a partial temporary file was removed.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"Saver.config"});
}

// Making the file group- and world-readable (0644) and then writing again must bring it back to
// owner-only permissions.
void TestConfiguration::rewriteKeepsTheFilePrivate()
{
    cConfiguration config(configPath());
    config.Read();
    config.Write();
    QFile::setPermissions(configPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther);
    config.Write();
    QVERIFY(IsPrivate(configPath()));
}

// Each number picks one change in the switch below; 0 changes nothing.
void TestConfiguration::changesAfterReadingAWrittenFileReachTheFile_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("nothing") << 0;
    QTest::newRow("a file name") << 1;
    QTest::newRow("a script added") << 2;
    QTest::newRow("an entry removed") << 3;
    QTest::newRow("the backup folder") << 4;
    QTest::newRow("the list emptied") << 5;
}

// A file written by Write, then read and changed, must hold the change. With no change, rewriting
// must reproduce the same bytes.
void TestConfiguration::changesAfterReadingAWrittenFileReachTheFile()
{
    QFETCH(int, change);
    const tTableNames written{{"a", "", "a.dat"}, {"b", "select 1", "b.dat"}};
    {
        cConfiguration config(configPath());
        config.Read();
        config.FTables = written;
        config.Fbackup_path = QStringLiteral("/b/");
        config.Write();
    }
    const QByteArray before = ReadFile(configPath());
    tTableNames expected = written;
    QString expectedPath = QStringLiteral("/b/");
    {
        cConfiguration config(configPath());
        config.Read();
        QCOMPARE(config.FTables, written);
        switch (change) {
        case 1:
            config.FTables[0].filename = QStringLiteral("other.dat");
            break;
        case 2:
            config.FTables[0].script = QStringLiteral("select 2");
            break;
        case 3:
            config.FTables.removeFirst();
            break;
        case 4:
            config.Fbackup_path = QStringLiteral("/elsewhere/");
            break;
        case 5:
            config.FTables.clear();
            break;
        }
        expected = config.FTables;
        // Once the list is empty the tables element is dropped, so the folder is expected to read
        // back empty.
        expectedPath = expected.isEmpty() ? QString() : config.Fbackup_path;
        config.Write();
    }
    // The byte-for-byte check applies only to the unchanged row.
    if (change == 0)
        QCOMPARE(ReadFile(configPath()), before);
    cConfiguration config(configPath());
    config.Read();
    QCOMPARE(config.FTables, expected);
    QCOMPARE(config.Fbackup_path, expectedPath);
}

// Program settings live in an orvel element between appearence and tables.
void TestConfiguration::programSettingsLiveInTheirOwnElement_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<bool>("readAs");
    QTest::addColumn<bool>("setTo");
    QTest::addColumn<QByteArray>("written");
    // An absent element that stays off is not created.
    QTest::newRow("absent stays absent") << QByteArray() << false << false << QByteArray();
    QTest::newRow("absent, then asked for")
        << QByteArray() << false << true << QByteArray("<orvel check-server-certificate=\"yes\"/>");
    // Both "yes" and "true" read as on (see the next row), but on is written as "yes".
    QTest::newRow("yes read") << QByteArray("<orvel check-server-certificate=\"yes\"/>") << true
                              << true << QByteArray("<orvel check-server-certificate=\"yes\"/>");
    // Turning the setting off writes "no" instead of removing the element.
    QTest::newRow("turned off keeps the element")
        << QByteArray("<orvel check-server-certificate=\"true\"/>") << true << false
        << QByteArray("<orvel check-server-certificate=\"no\"/>");
    // An unknown attribute alone reads as off and is kept, and the certificate attribute is not
    // added while it stays off.
    QTest::newRow("unknown attributes pass through")
        << QByteArray("<orvel future=\"1\"/>") << false << false
        << QByteArray("<orvel future=\"1\"/>");
}

void TestConfiguration::programSettingsLiveInTheirOwnElement()
{
    QFETCH(QByteArray, element);
    QFETCH(bool, readAs);
    QFETCH(bool, setTo);
    QFETCH(QByteArray, written);
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><configuration>"
                            "<connection server=\"s\">x</connection><appearence skin=\"Luna\"/>";
    const QByteArray tables = "<tables path=\"/b/\"><table tablename=\"a\" filename=\"a.dat\"/>"
                              "</tables></configuration>";
    // The row's element is placed between appearence and tables.
    WriteFile(configPath(), head + element + tables);
    cConfiguration config(configPath());
    config.Read();
    // Read must give the row's starting value before it is changed.
    QCOMPARE(config.FSettings.checkServerCertificate, readAs);
    config.FSettings.checkServerCertificate = setTo;
    config.Write();
    // The element sits before the table list, so that a large list is still kept as it stands.
    QCOMPARE(ReadFile(configPath()), head + written + tables);
    // A fresh object confirms the written value reads back.
    cConfiguration again(configPath());
    again.Read();
    QCOMPARE(again.FSettings.checkServerCertificate, setTo);
}

// Jobs is read from orvel/transfers and defaults to 1. The rows show that 1 to 64 are accepted,
// while 0, 65 and non-numbers read as 1.
void TestConfiguration::jobsLiveInTheTransfersElement_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<int>("readAs");
    QTest::addColumn<int>("setTo");
    QTest::addColumn<QByteArray>("written");
    // Left at the default of 1, no element is created.
    QTest::newRow("absent means one, and stays absent") << QByteArray() << 1 << 1 << QByteArray();
    QTest::newRow("absent, then four")
        << QByteArray() << 1 << 4 << QByteArray("<orvel><transfers jobs=\"4\"/></orvel>");
    QTest::newRow("read and kept") << QByteArray("<orvel><transfers jobs=\"3\"/></orvel>") << 3 << 3
                                   << QByteArray("<orvel><transfers jobs=\"3\"/></orvel>");
    // Once the element exists, going back to 1 still writes jobs="1".
    QTest::newRow("back to one keeps the element")
        << QByteArray("<orvel><transfers jobs=\"3\"/></orvel>") << 3 << 1
        << QByteArray("<orvel><transfers jobs=\"1\"/></orvel>");
    // transfers is added as a child inside an existing self-closing orvel, whose certificate
    // attribute stays.
    QTest::newRow("beside the certificate setting")
        << QByteArray("<orvel check-server-certificate=\"yes\"/>") << 1 << 64
        << QByteArray("<orvel check-server-certificate=\"yes\"><transfers jobs=\"64\"/></orvel>");
    // An out-of-range value reads as 1, and the element is rewritten with the value that was read.
    QTest::newRow("zero read as one") << QByteArray("<orvel><transfers jobs=\"0\"/></orvel>") << 1
                                      << 1 << QByteArray("<orvel><transfers jobs=\"1\"/></orvel>");
    QTest::newRow("too many read as one")
        << QByteArray("<orvel><transfers jobs=\"65\"/></orvel>") << 1 << 1
        << QByteArray("<orvel><transfers jobs=\"1\"/></orvel>");
    // A non-numeric value reads as 1. Setting 2 replaces it in place and keeps the other attribute
    // after it.
    QTest::newRow("not a number read as one")
        << QByteArray("<orvel><transfers jobs=\"four\" other=\"x\"/></orvel>") << 1 << 2
        << QByteArray("<orvel><transfers jobs=\"2\" other=\"x\"/></orvel>");
}

void TestConfiguration::jobsLiveInTheTransfersElement()
{
    QFETCH(QByteArray, element);
    QFETCH(int, readAs);
    QFETCH(int, setTo);
    QFETCH(QByteArray, written);
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><configuration>"
                            "<connection server=\"s\">x</connection><appearence skin=\"Luna\"/>";
    const QByteArray tables = "<tables path=\"/b/\"><table tablename=\"a\" filename=\"a.dat\"/>"
                              "</tables></configuration>";
    WriteFile(configPath(), head + element + tables);
    cConfiguration config(configPath());
    config.Read();
    // Read must give the row's starting value before it is changed.
    QCOMPARE(config.FSettings.jobs, readAs);
    config.FSettings.jobs = setTo;
    config.Write();
    QCOMPARE(ReadFile(configPath()), head + written + tables);
    cConfiguration again(configPath());
    again.Read();
    QCOMPARE(again.FSettings.jobs, setTo);
}

// Switches are yes/no attributes on the transfers element, beside jobs. Only "yes" reads as on.
void TestConfiguration::transferSwitchesLiveInTheTransfersElement_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<bool>("readAs");
    QTest::addColumn<int>("jobsReadAs");
    QTest::addColumn<bool>("setTo");
    QTest::addColumn<QByteArray>("written");
    // Off and absent means nothing is written.
    QTest::newRow("absent means off, and stays absent")
        << QString("layout") << QByteArray() << false << 1 << false << QByteArray();
    QTest::newRow("absent, then on") << QString("layout") << QByteArray() << false << 1 << true
                                     << QByteArray("<orvel><transfers layout=\"yes\"/></orvel>");
    QTest::newRow("yes read and kept")
        << QString("layout") << QByteArray("<orvel><transfers layout=\"yes\"/></orvel>") << true
        << 1 << true << QByteArray("<orvel><transfers layout=\"yes\"/></orvel>");
    QTest::newRow("turned off keeps the element")
        << QString("layout") << QByteArray("<orvel><transfers layout=\"yes\"/></orvel>") << true
        << 1 << false << QByteArray("<orvel><transfers layout=\"no\"/></orvel>");
    // A new attribute is appended after jobs, whose value is kept.
    QTest::newRow("alongside jobs, turned on")
        << QString("layout") << QByteArray("<orvel><transfers jobs=\"3\"/></orvel>") << false << 3
        << true << QByteArray("<orvel><transfers jobs=\"3\" layout=\"yes\"/></orvel>");
    // Turning the switch off keeps its position before jobs and writes "no".
    QTest::newRow("alongside jobs, turned off")
        << QString("layout") << QByteArray("<orvel><transfers layout=\"yes\" jobs=\"2\"/></orvel>")
        << true << 2 << false << QByteArray("<orvel><transfers layout=\"no\" jobs=\"2\"/></orvel>");
    // transfers is added inside an existing orvel that has no transfers element yet.
    QTest::newRow("beside the certificate setting")
        << QString("layout") << QByteArray("<orvel check-server-certificate=\"yes\"/>") << false
        << 1 << true
        << QByteArray("<orvel check-server-certificate=\"yes\"><transfers "
                      "layout=\"yes\"/></orvel>");
    // "maybe" reads as off and is written back as "no", and the unknown attribute stays.
    QTest::newRow("anything but yes read as off")
        << QString("layout")
        << QByteArray("<orvel><transfers layout=\"maybe\" other=\"x\"/></orvel>") << false << 1
        << false << QByteArray("<orvel><transfers layout=\"no\" other=\"x\"/></orvel>");
    QTest::newRow("related: absent then on")
        << QString("related") << QByteArray() << false << 1 << true
        << QByteArray("<orvel><transfers related=\"yes\"/></orvel>");
    // The order jobs, layout, related is kept, and only related changes.
    QTest::newRow("related: turned off keeps the element, beside layout and jobs")
        << QString("related")
        << QByteArray("<orvel><transfers jobs=\"2\" layout=\"yes\" related=\"yes\"/></orvel>")
        << true << 2 << false
        << QByteArray("<orvel><transfers jobs=\"2\" layout=\"yes\" related=\"no\"/></orvel>");
}

void TestConfiguration::transferSwitchesLiveInTheTransfersElement()
{
    QFETCH(QString, attribute);
    QFETCH(QByteArray, element);
    QFETCH(bool, readAs);
    QFETCH(int, jobsReadAs);
    // The row's attribute name picks which switch is checked. Any name other than "layout" selects
    // emptyRelated.
    bool rProgramSettings::*const setting =
        attribute == "layout" ? &rProgramSettings::saveLayout : &rProgramSettings::emptyRelated;
    QFETCH(bool, setTo);
    QFETCH(QByteArray, written);
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><configuration>"
                            "<connection server=\"s\">x</connection><appearence skin=\"Luna\"/>";
    const QByteArray tables = "<tables path=\"/b/\"><table tablename=\"a\" filename=\"a.dat\"/>"
                              "</tables></configuration>";
    WriteFile(configPath(), head + element + tables);
    cConfiguration config(configPath());
    config.Read();
    QCOMPARE((config.FSettings.*setting), readAs);
    // jobs is checked too, so that writing a switch doesn't disturb the count on the same element.
    QCOMPARE(config.FSettings.jobs, jobsReadAs);
    (config.FSettings.*setting) = setTo;
    config.Write();
    QCOMPARE(ReadFile(configPath()), head + written + tables);
    cConfiguration again(configPath());
    again.Read();
    QCOMPARE((again.FSettings.*setting), setTo);
    // After the round trip, the switch holds its new value and jobs is unchanged.
    QCOMPARE(again.FSettings.jobs, jobsReadAs);
}

// Creates main with a QCoreApplication, with no GUI, and runs every test slot in declaration
// order.
QTEST_GUILESS_MAIN(TestConfiguration)
#include "tst_configuration.moc"
