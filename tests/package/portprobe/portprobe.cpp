// Once loaded, it tries to listen on TCP port 81, which only a program with
// the right to privileged ports may do, and says on standard error how that
// went: "portprobe: port 81: listening", or the system's reason.

#include <QGenericPlugin>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

class PortProbe : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "portprobe.json")

public:
    QObject *create(const QString &, const QString &) override
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_port = htons(81);
        const bool listening =
            fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 &&
            ::listen(fd, 1) == 0;
        std::fprintf(stderr, "portprobe: port 81: %s\n",
                     listening ? "listening" : std::strerror(errno));
        return nullptr;
    }
};

#include "portprobe.moc"
