// Keeps <count> connections to 127.0.0.1:<port> open for <seconds>, each sending a request
// head one byte every two seconds; a connection the server closes is opened again. Loopback
// only, bounded in count and time. Prints how often the server closed one.
// Usage: quendle_slow_clients <port> <count> <seconds>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

int connectTo(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <port> <count> <seconds>\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
    const int count = std::clamp(std::atoi(argv[2]), 1, 5000);
    const int seconds = std::clamp(std::atoi(argv[3]), 1, 600);
    static const char head[] = "GET /hello.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n\r\n";
    struct Client {
        int fd;
        size_t sent;
    };
    std::vector<Client> clients(static_cast<size_t>(count), Client{-1, 0});
    long closedByServer = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        for (Client &c : clients) {
            if (c.fd < 0) {
                c.fd = connectTo(port);
                c.sent = 0;
                continue;
            }
            char scrap[4096];
            const ssize_t got = ::recv(c.fd, scrap, sizeof scrap, MSG_DONTWAIT);
            const bool closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            if (closed || got > 0 || ::send(c.fd, head + c.sent % (sizeof head - 1), 1, MSG_NOSIGNAL) != 1) {
                ::close(c.fd);
                c.fd = -1;
                ++closedByServer;
                continue;
            }
            ++c.sent;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    for (Client &c : clients) {
        if (c.fd >= 0)
            ::close(c.fd);
    }
    std::printf("closed by the server: %ld\n", closedByServer);
    return 0;
}
