/*
 * Counts the methods in a reviewed inventory and maps the record to and from JSON under the same
 * two keys.
 */
#include "PreparationContract/ReviewedAgentSources.h"

namespace tarnwick {

qsizetype ReviewedAgentSources::methodCount() const
{
    qsizetype count = 0;
    for (const auto& [server, methods] : inventory)
        count += methods.size();
    return count;
}

namespace json {

Value Codec<ReviewedAgentSources>::encode(const ReviewedAgentSources& v)
{
    return ObjectWriter().field("sources", v.sources).field("inventory", v.inventory).take();
}

ReviewedAgentSources Codec<ReviewedAgentSources>::decode(const Node& node)
{
    // The braces fill the members in declaration order, so sources has to stay ahead of inventory.
    return {node.required<std::vector<SourcePolicy>>("sources"),
            node.required<std::map<QString, QStringList>>("inventory")};
}

} // namespace json

} // namespace tarnwick
