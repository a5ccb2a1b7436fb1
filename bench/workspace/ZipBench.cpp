// Zipping and unpacking a 50 MB workspace of mixed files (many small sources, a few large
// files) with our archive module and with Info-ZIP's zip -r and unzip, side by side on the same
// tree in one run; prints each time and our time as a multiple of theirs (target: 1.2 at most).

#include "platform/ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// About 50 MB: 2000 small PHP, CSS and JS files in nested folders (20 MB in all), two images'
// worth of random bytes (20 MB) and one 10 MB log of text.
qint64 makeWorkspace(const QString &root)
{
    std::mt19937 rng(7);
    qint64 total = 0;
    const QByteArray line = "    $rows[] = ['id' => $id, 'name' => htmlspecialchars($name), 'total' => $total * 1.19];\n";
    for (int i = 0; i < 2000; ++i) {
        QByteArray text = "<?php\n// file " + QByteArray::number(i) + "\n";
        const int lines = 40 + static_cast<int>(rng() % 100);
        for (int l = 0; l < lines; ++l)
            text += line + "    // " + QByteArray::number(rng()) + "\n";
        const char *ext = i % 3 == 0 ? ".php" : i % 3 == 1 ? ".css" : ".js";
        const QString path = QStringLiteral("%1/app%2/module%3/file%4%5").arg(root).arg(i % 7).arg(i % 23).arg(i).arg(QLatin1String(ext));
        write(path, text);
        total += text.size();
    }
    for (int i = 0; i < 2; ++i) {
        QByteArray bytes(10 * 1024 * 1024, '\0');
        for (char &c : bytes)
            c = static_cast<char>(rng());
        write(QStringLiteral("%1/media/photo%2.jpg").arg(root).arg(i), bytes);
        total += bytes.size();
    }
    QByteArray log;
    while (log.size() < 10 * 1024 * 1024)
        log += "[19-Dec-2026 07:00:00 UTC] PHP Warning:  Undefined variable $x in /site/index.php on line " + QByteArray::number(rng() % 500) + "\n";
    write(root + QStringLiteral("/logs/error.log"), log);
    return total + log.size();
}

double runProcess(const QString &dir, const QString &program, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (p.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return ms;
}

double best(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir base;
    const QString tree = base.filePath(QStringLiteral("site"));
    const qint64 bytes = makeWorkspace(tree);
    std::printf("workspace: %.1f MB\n", static_cast<double>(bytes) / 1e6);

    constexpr int kRounds = 3;
    std::vector<double> oursZip, theirsZip, oursUnzip, theirsUnzip;
    for (int round = 0; round < kRounds; ++round) {
        const QString ours = base.filePath(QStringLiteral("ours.zip"));
        const QString theirs = base.filePath(QStringLiteral("theirs.zip"));
        QFile::remove(ours);
        QFile::remove(theirs);
        QString error;
        QElapsedTimer t;
        t.start();
        {
            std::unique_ptr<ZipArchive::NewArchive> a = ZipArchive::NewArchive::create(ours, &error);
            if (!a || !a->addFolderContents(tree, nullptr, &error) || !a->finish(&error)) {
                std::fprintf(stderr, "zip failed: %s\n", qPrintable(error));
                return 1;
            }
        }
        oursZip.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        theirsZip.push_back(runProcess(tree, QStringLiteral("zip"), {QStringLiteral("-qr"), theirs, QStringLiteral(".")}));

        // Each unpacks its own archive into a fresh folder.
        const QString oursOut = base.filePath(QStringLiteral("ours-out"));
        const QString theirsOut = base.filePath(QStringLiteral("theirs-out"));
        QDir(oursOut).removeRecursively();
        QDir(theirsOut).removeRecursively();
        QDir().mkdir(oursOut);
        t.restart();
        if (!ZipArchive::extractAll(ours, oursOut, nullptr, &error)) {
            std::fprintf(stderr, "unzip failed: %s\n", qPrintable(error));
            return 1;
        }
        oursUnzip.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        theirsUnzip.push_back(runProcess(base.path(), QStringLiteral("unzip"), {QStringLiteral("-q"), theirs, QStringLiteral("-d"), theirsOut}));
        std::printf("archives: ours %.1f MB, theirs %.1f MB\n", static_cast<double>(QFile(ours).size()) / 1e6,
                    static_cast<double>(QFile(theirs).size()) / 1e6);
    }
    std::printf("zip    (best of %d): ours %7.1f ms  zip -r %7.1f ms  ratio %.2f\n", kRounds, best(oursZip), best(theirsZip),
                best(oursZip) / best(theirsZip));
    std::printf("unzip  (best of %d): ours %7.1f ms  unzip  %7.1f ms  ratio %.2f\n", kRounds, best(oursUnzip), best(theirsUnzip),
                best(oursUnzip) / best(theirsUnzip));
    return 0;
}
