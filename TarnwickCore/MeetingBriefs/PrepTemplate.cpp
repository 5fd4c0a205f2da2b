/*
 * Converts preparation templates and their sources to and from JSON. Each key is spelled once in
 * encode and once in decode, so a renamed key must change in both and in the JSON that is read.
 */
#include "MeetingBriefs/PrepTemplate.h"

namespace tarnwick::json {

Value Codec<PrepSource>::encode(const PrepSource& value)
{
    return ObjectWriter().field("title", value.title).field("url", value.url).take();
}

PrepSource Codec<PrepSource>::decode(const Node& node)
{
    return PrepSource{
        .title = node.required<QString>("title"),
        .url = node.required<WebLink>("url"),
    };
}

Value Codec<PrepTemplate>::encode(const PrepTemplate& value)
{
    return ObjectWriter()
        .field("id", value.id)
        .field("title", value.title)
        .field("keywords", value.keywords)
        .field("summary", value.summary)
        .field("topics", value.topics)
        .field("questions", value.questions)
        .field("sources", value.sources)
        .take();
}

PrepTemplate Codec<PrepTemplate>::decode(const Node& node)
{
    // The fields follow the order of the struct, as designated initialisers must. Each source in
    // the list has its own codec above, with its own required keys.
    return PrepTemplate{
        .id = node.required<QString>("id"),
        .title = node.required<QString>("title"),
        .keywords = node.required<QStringList>("keywords"),
        .summary = node.required<QString>("summary"),
        .topics = node.required<QStringList>("topics"),
        .questions = node.required<QStringList>("questions"),
        .sources = node.required<std::vector<PrepSource>>("sources"),
    };
}

} // namespace tarnwick::json
