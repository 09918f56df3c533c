// Where the program finds its read-only files and keeps its databases: the program folder while
// it runs in place and can write there, the user's data location otherwise.
#include "temp_app_dir.h"

#include "config/paths.h"
#include "core/record_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace orvalis;

namespace {

// True only when the file opened and at least one byte was written; used to put a file where a
// folder would be needed.
bool make_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("not a folder") > 0;
}

// A folder whose rights forbid new files; empty where this process is not bound by them (root).
QString read_only_folder(const QTemporaryDir& parent, const QString& name)
{
    // The folder is created first, and only its own rights are narrowed; anything already inside
    // keeps its rights.
    const QString path = QDir(parent.path()).filePath(name);
    if (!QDir().mkpath(path))
        return {};
    // Owner and group keep read and enter rights but lose write, so new files are refused where
    // rights are enforced.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    QFile probe(QDir(path).filePath("probe"));
    // The probe succeeding means rights are not enforced. It is removed so the folder stays empty,
    // and the empty return tells the caller to skip.
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        return {};
    }
    return path;
}

void make_writable(const QString& path)
{
    // Restores the owner's write right so the folder and its contents can be removed with scratch.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestPaths : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void databaseFolderChoice_data();
    void databaseFolderChoice();
    void resourceRootChoice_data();
    void resourceRootChoice();
    void programFolderTakesFiles_data();
    void programFolderTakesFiles();

    void writableProgramFolderKeepsTheDatabases();
    void unusableProgramFolderSendsThemToTheUser();
    void readOnlyProgramFolder();
    void readOnlyProgramFolderWithItsOwnDatabases();
    void chosenOncePerProgramFolder();
    void readOnlyFilesLieBesideTheBuiltProgram();

private:
    QString user_databases() const;
    // One temporary folder for the whole class, removed when the test object is destroyed; each
    // test uses its own subfolder name.
    QTemporaryDir scratch;
};

void TestPaths::initTestCase()
{
    QVERIFY(scratch.isValid());
    // The user's data location moves to a test folder of its own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(!QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).isEmpty());
}

void TestPaths::cleanup()
{
    // Runs after every test: clears the program folder override and deletes the user data
    // location, so one test's databases cannot satisfy the next.
    set_app_dir_override(QString());
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
}

QString TestPaths::user_databases() const
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("DB");
}

void TestPaths::databaseFolderChoice_data()
{
    QTest::addColumn<bool>("in_place");
    QTest::addColumn<bool>("takes_files");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("expected");
    const QString user = "/home/op/.local/share/orvalis";
    // The program folder keeps the databases only when the program runs in place and the folder
    // takes files. Otherwise they go to DB under the user location.
    QTest::newRow("in place, writable") << true << true << user << "/opt/o/DB";
    QTest::newRow("in place, read-only") << true << false << user << user + "/DB";
    QTest::newRow("installed, writable (root)") << false << true << user << user + "/DB";
    QTest::newRow("installed, read-only") << false << false << user << user + "/DB";
    // With no user location the program folder is used even though it is read-only.
    QTest::newRow("no user location") << true << false << QString() << "/opt/o/DB";
}

void TestPaths::databaseFolderChoice()
{
    QFETCH(bool, in_place);
    QFETCH(bool, takes_files);
    QFETCH(QString, user);
    QFETCH(QString, expected);
    QCOMPARE(choose_database_dir("/opt/o", in_place, takes_files, user), expected);
}

void TestPaths::resourceRootChoice_data()
{
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("in_share");
    QTest::addColumn<QString>("expected");
    // The folder beside the program wins whenever it holds the files; share/orvalis is chosen only
    // when it alone does, and with neither the beside path is still returned.
    QTest::newRow("build folder or Windows") << true << false << "/x/bin";
    QTest::newRow("both: beside wins") << true << true << "/x/bin";
    QTest::newRow("installed package") << false << true << "/x/share/orvalis";
    QTest::newRow("missing: named beside") << false << false << "/x/bin";
}

void TestPaths::resourceRootChoice()
{
    QFETCH(bool, beside);
    QFETCH(bool, in_share);
    QFETCH(QString, expected);
    QCOMPARE(choose_resource_root("/x/bin", beside, in_share), expected);
}

void TestPaths::programFolderTakesFiles_data()
{
    QTest::addColumn<QString>("layout"); // what the program folder is
    QTest::addColumn<bool>("expected");
    QTest::newRow("a writable folder") << "folder" << true;
    QTest::newRow("with its DB folder") << "folder with DB" << true;
    // Only the program folder itself decides: a file named DB inside it does not make it refuse
    // files.
    QTest::newRow("DB is a file: the folder decides") << "folder with DB file" << true;
    QTest::newRow("a file, not a folder") << "file" << false;
    // A path below a file cannot become a folder whatever rights the process has.
    QTest::newRow("beneath a file") << "beneath a file" << false;
    QTest::newRow("missing") << "missing" << false;
}

void TestPaths::programFolderTakesFiles()
{
    QFETCH(QString, layout);
    QFETCH(bool, expected);
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString program = parent.filePath("program");
    if (layout.startsWith("folder"))
        QVERIFY(QDir().mkpath(program));
    if (layout == "folder with DB")
        QVERIFY(QDir().mkpath(program + "/DB"));
    if (layout == "folder with DB file")
        QVERIFY(make_file(program + "/DB"));
    if (layout == "file")
        QVERIFY(make_file(program));
    QString asked = program;
    if (layout == "beneath a file") {
        QVERIFY(make_file(program));
        asked = program + "/inner";
    }
    QCOMPARE(program_dir_takes_files(asked), expected);
    // The probe leaves nothing behind.
    if (layout.startsWith("folder")) {
        QStringList left = QDir(program).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.removeAll("DB");
        QCOMPARE(left, QStringList());
    }
}

void TestPaths::writableProgramFolderKeepsTheDatabases()
{
    test::TempAppDir app;
    QVERIFY(app.isValid());
    QCOMPARE(database_dir(), app.file("DB"));
    // Opening a record database creates its file, named by the first argument, in the chosen
    // folder.
    RecordDatabase database("1234", Workflow::Coating);
    QVERIFY(QFile::exists(app.file("DB/1234.db")));
}

void TestPaths::unusableProgramFolderSendsThemToTheUser()
{
    // A program folder that takes no files, whatever rights the tests run with: a path below a file.
    QVERIFY(make_file(scratch.filePath("blocked")));
    // Makes database_dir fall back to the user location, while the program folder itself stays as
    // set.
    set_app_dir_override(scratch.filePath("blocked/program"));
    QCOMPARE(database_dir(), user_databases());
    {
        RecordDatabase database("4321", Workflow::Hardness);
        QVERIFY(QFile::exists(user_databases() + "/4321.db"));
    }
    // The catalogue's external meterno is still looked for in the program folder.
    QCOMPARE(app_dir(), scratch.filePath("blocked/program"));
}

void TestPaths::readOnlyProgramFolder()
{
    const QString program = read_only_folder(scratch, "read-only");
    if (program.isEmpty())
        QSKIP("this process may write into read-only folders (root): the case above stands in");
    // The guard makes the folder writable again on every exit from the test, including a failed
    // check, so scratch can still be removed.
    const auto restore = qScopeGuard([&] { make_writable(program); });
    set_app_dir_override(program);
    QCOMPARE(database_dir(), user_databases());
    {
        RecordDatabase database("777", Workflow::Coating);
        QVERIFY(QFile::exists(user_databases() + "/777.db"));
    }
    // The databases went to the user, and no DB folder was left behind in the locked program
    // folder.
    QVERIFY(!QFileInfo::exists(program + "/DB"));
}

void TestPaths::readOnlyProgramFolderWithItsOwnDatabases()
{
    // An installation whose program folder is locked but whose DB folder the operator may write:
    // the databases there stay in use.
    const QString program = scratch.filePath("locked");
    // DB is created before the folder is locked, so it keeps its write rights while its parent
    // loses them.
    QVERIFY(QDir().mkpath(program + "/DB"));
    const QString locked = read_only_folder(scratch, "locked");
    if (locked.isEmpty())
        QSKIP("this process may write into read-only folders (root)");
    const auto restore = qScopeGuard([&] { make_writable(program); });
    set_app_dir_override(program);
    // An existing DB folder in a locked program folder is still chosen.
    QCOMPARE(database_dir(), program + "/DB");
}

void TestPaths::chosenOncePerProgramFolder()
{
    const QString program = scratch.filePath("moving");
    QVERIFY(QDir().mkpath(program));
    set_app_dir_override(program);
    // The first call fixes the choice for this program folder.
    QCOMPARE(database_dir(), program + "/DB");
    // The folder stops taking files during the run: the databases stay where they were chosen.
    QVERIFY(QDir(program).removeRecursively());
    QVERIFY(make_file(program));
    // The folder is now a file, yet the cached choice still stands.
    QCOMPARE(database_dir(), program + "/DB");
    // Pointed at the program folder anew (a new start), it is chosen again.
    set_app_dir_override(program);
    // Setting the override again, even to the same path, drops the cached choice, and the new
    // probe finds a file and falls back to the user.
    QCOMPARE(database_dir(), user_databases());
}

void TestPaths::readOnlyFilesLieBesideTheBuiltProgram()
{
    // The canonical path resolves links, so it matches what resource_path returns for a build run
    // in place.
    const QString executable = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    QCOMPARE(resource_path("ui/psblue.css"), executable + "/ui/psblue.css");
    QVERIFY(QFileInfo(resource_path("config/meterno")).isFile());
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
