#include "core/address.h"

#include <QDebug>

namespace vesko {

Q_LOGGING_CATEGORY(lcAddress, "vesko.address", QtWarningMsg)

bool isNetworkAddress(QStringView address)
{
    static constexpr QStringView schemes[] = {u"http", u"https", u"rtmp", u"rtmps", u"rtsp",
                                              u"rtp",  u"udp",   u"mms",  u"mmsh",  u"srt"};
    const qsizetype end = address.indexOf(u"://");
    if (end <= 0)
        return false;
    const QStringView scheme = address.first(end);
    for (QStringView s : schemes) {
        if (s.size() != scheme.size())
            continue;
        bool same = true;
        // ASCII folding only: Unicode folding would let "httpſ" pass as "https", and the
        // engine reads a scheme it does not know as part of a file path.
        for (qsizetype i = 0; same && i < s.size(); ++i) {
            char16_t c = scheme[i].unicode();
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            same = c == s[i].unicode();
        }
        if (same)
            return true;
    }
    return false;
}

void reportRefused(QStringView list, qsizetype count)
{
    if (count == 1)
        qCInfo(lcAddress).noquote() << list.toString() + u':' << "dropped 1 address that is not a network address";
    else if (count > 1)
        qCInfo(lcAddress).noquote() << list.toString() + u':' << "dropped" << count
                                    << "addresses that are not network addresses";
}

} // namespace vesko
