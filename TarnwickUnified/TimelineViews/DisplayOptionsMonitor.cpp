#include "TimelineViews/DisplayOptionsMonitor.h"

namespace tarnwick {

namespace {

// A line longer than this is not the monitor's: it is dropped.
constexpr qsizetype displayMonitorLineLimit = 256;

} // namespace

DisplayOptionsMonitor::DisplayOptionsMonitor(DisplayOptions initial, QObject* parent)
    : QObject(parent)
    , m_current(initial)
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { feed(m_process.readAllStandardOutput()); });
}

DisplayOptionsMonitor::~DisplayOptionsMonitor()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

bool DisplayOptionsMonitor::start(const QString& program, const QStringList& arguments)
{
    if (qEnvironmentVariableIsSet("PELLMOOR_DISPLAY_OPTIONS"))
        return false;
    m_process.start(program, arguments, QIODevice::ReadOnly);
    return m_process.waitForStarted(1000);
}

void DisplayOptionsMonitor::feed(const QByteArray& output)
{
    m_pending += output;
    qsizetype end = 0;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        // "enable-animations: false"
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "enable-animations")
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (value != "true" && value != "false")
            continue;
        const bool reduce = value == "false";
        if (reduce == m_current.reduceMotion)
            continue;
        m_current.reduceMotion = reduce;
        Q_EMIT changed(m_current);
    }
    if (m_pending.size() > displayMonitorLineLimit)
        m_pending.clear();
}

} // namespace tarnwick
