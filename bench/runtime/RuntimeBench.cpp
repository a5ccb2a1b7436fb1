// Times whole execute() runs (PHP start, one-line script, PHP stop) as the request router
// makes them, and prints median and p95 per run. Usage: bench_runtime_php820 [runs]

#include KTPHP_BENCH_HEADER

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

using Parser = KTPHP_BENCH_CLASS;
constexpr double kTargetMs = 5.0;

struct Series {
    double median = 0, p95 = 0, p99 = 0, min = 0, max = 0, mean = 0;
};

long residentKiB()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int openDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

bool runOnce(KTPHPRuntime &rt, const QString &script, const QByteArray &expected)
{
    URLRequest request{QUrl(QStringLiteral("http://127.0.0.1:8080/index.php"))};
    request.setValueForHTTPHeaderField(QStringLiteral("127.0.0.1:8080"), QStringLiteral("Host"));
    rt.setUrlRequest(request);
    rt.setPhpFilePath(script);
    rt.setRequestedURL(QUrl::fromLocalFile(script));
    return rt.execute() && rt.resultData() == expected;
}

Series measure(KTPHPRuntime &rt, const QString &script, int runs)
{
    for (int i = 0; i < 20; ++i)
        runOnce(rt, script, "hello");
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = runOnce(rt, script, "hello");
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            std::fprintf(stderr, "run %d failed\n", i);
            std::exit(1);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    Series s;
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))]; };
    s.median = at(0.5);
    s.p95 = at(0.95);
    s.p99 = at(0.99);
    s.min = ms.front();
    s.max = ms.back();
    double sum = 0;
    for (double v : ms)
        sum += v;
    s.mean = sum / static_cast<double>(ms.size());
    return s;
}

void print(const char *label, const Series &s)
{
    std::printf("%-34s median %6.3f ms  p95 %6.3f ms  p99 %6.3f ms  min %6.3f  max %6.3f  mean %6.3f\n", label, s.median,
                s.p95, s.p99, s.min, s.max, s.mean);
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/filestore");
    QDir().mkpath(root);
    const QString script = root + QStringLiteral("/index.php");
    const QString count = root + QStringLiteral("/count.php");
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write("<?php echo 'hello';") < 0)
            return 1;
        QFile c(count);
        if (!c.open(QIODevice::WriteOnly) || c.write("<?php echo count(get_loaded_extensions());") < 0)
            return 1;
    }
    const std::shared_ptr<KTPHPRuntime> rt = Parser::init();
    rt->configurePHPStorePath(root);

    auto extensions = [&] {
        rt->setUrlRequest(std::nullopt);
        rt->setRequestedURL(std::nullopt);
        rt->setPhpFilePath(count);
        rt->execute();
        return rt->resultData().value_or("?");
    };

    std::printf("%s (PHP %s), %d runs each, one-line script\n", qPrintable(rt->className()), qPrintable(rt->phpVersion()), runs);
    const QByteArray fullCount = extensions();
    runOnce(*rt, script, "hello");
    const long rss0 = residentKiB();
    const int fd0 = openDescriptors();
    const Series full = measure(*rt, script, runs);
    const long rss1 = residentKiB();
    const int fd1 = openDescriptors();

    // The same runs with PHP's built-in extensions only (an empty scan folder).
    const QByteArray saved = qgetenv("PHP_INI_SCAN_DIR");
    QTemporaryDir empty;
    qputenv("PHP_INI_SCAN_DIR", empty.path().toUtf8());
    const QByteArray bareCount = extensions();
    const Series bare = measure(*rt, script, runs);
    qputenv("PHP_INI_SCAN_DIR", saved);

    char label[64];
    std::snprintf(label, sizeof label, "full list (%s extensions)", fullCount.constData());
    print(label, full);
    std::snprintf(label, sizeof label, "built-in only (%s extensions)", bareCount.constData());
    print(label, bare);
    std::printf("full / built-in median: %.2fx; full median / %.0f ms target: %.2f (%s)\n", full.median / bare.median, kTargetMs,
                full.median / kTargetMs, full.median < kTargetMs ? "met" : "MISSED");
    std::printf("over the full series: resident %+ld KiB, open descriptors %+d\n", rss1 - rss0, fd1 - fd0);
    return 0;
}
