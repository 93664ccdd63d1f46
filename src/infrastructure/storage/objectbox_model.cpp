#include "infrastructure/storage/objectbox_model.h"

#include "infrastructure/storage/objectbox_entities.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace orvanto {

namespace {

ObjectBoxModel buildCompiledModel()
{
    using namespace propertytype;
    ObjectBoxModel model;

    ObjectBoxEntity message;
    message.name = "ChatMessageEntity";
    message.id = {1, 7458871411463573368ULL};
    message.lastPropertyId = {18, 8498248858735508787ULL};
    message.properties = {
            {"id", {1, 1956111505892853562ULL}, Long, propertyflag::Id, {}, {}, {}},
            {"content", {2, 4156066204207142179ULL}, String, 0, {}, {}, {}},
            {"role", {3, 7956142709383740204ULL}, String, 0, {}, {}, {}},
            {"timestamp", {4, 4797666192326777968ULL}, Date, 0, {}, {}, {}},
            {"estimatedTokens", {5, 8405762128786076914ULL}, Long, 0, {}, {}, {}},
            {"estimatedCost", {6, 1090035181450707871ULL}, Double, 0, {}, {}, {}},
            {"sessionId",
             {7, 3873964652748130017ULL},
             Relation,
             propertyflag::Indexed | propertyflag::IndexPartialSkipZero,
             {1, 3643020334604267465ULL},
             "ChatSessionEntity",
             "session"},
            {"billedTokens", {8, 8604009278885688478ULL}, Long, 0, {}, {}, {}},
            {"billedCost", {9, 2833231245026348223ULL}, Double, 0, {}, {}, {}},
            {"finishNote", {10, 7073704902891672655ULL}, String, 0, {}, {}, {}},
            {"cachedTokens", {11, 3320971684135521897ULL}, Long, 0, {}, {}, {}},
            {"reasoningTokens", {12, 5189820263301784415ULL}, Long, 0, {}, {}, {}},
            {"cacheWriteTokens", {13, 145430825470523341ULL}, Long, 0, {}, {}, {}},
            {"parentId", {14, 8261484205580219000ULL}, Long, 0, {}, {}, {}},
            {"thinking", {15, 1697956578614741504ULL}, String, 0, {}, {}, {}},
            {"thinkingMs", {16, 7135708467850491092ULL}, Long, 0, {}, {}, {}},
            {"firstTokenMs", {17, 4021226203537380369ULL}, Long, 0, {}, {}, {}},
            {"durationMs", {18, 8498248858735508787ULL}, Long, 0, {}, {}, {}},
    };

    ObjectBoxEntity session;
    session.name = "ChatSessionEntity";
    session.id = {2, 4219731854516186011ULL};
    session.lastPropertyId = {11, 6382027361568539020ULL};
    session.properties = {
            {"id", {1, 1762263540956521470ULL}, Long, propertyflag::Id, {}, {}, {}},
            {"title", {2, 2127559019745157922ULL}, String, 0, {}, {}, {}},
            {"createdAt", {3, 6930892090358354320ULL}, Date, 0, {}, {}, {}},
            {"selectedModel", {4, 7345138939472983851ULL}, String, 0, {}, {}, {}},
            {"selectedProvider", {5, 8952544034938923350ULL}, String, 0, {}, {}, {}},
            {"systemPrompt", {6, 176859040708432522ULL}, String, 0, {}, {}, {}},
            {"temperature", {7, 5496114469619215791ULL}, Double, 0, {}, {}, {}},
            {"topP", {8, 5128565963003175076ULL}, Double, 0, {}, {}, {}},
            {"maxOutputTokens", {9, 108688404284809847ULL}, Long, 0, {}, {}, {}},
            {"reasoningEffort", {10, 3851663467965060489ULL}, String, 0, {}, {}, {}},
            {"currentLeafId", {11, 6382027361568539020ULL}, Long, 0, {}, {}, {}},
    };

    ObjectBoxEntity settings;
    settings.name = "AppSettingsEntity";
    settings.id = {3, 7277343937576684152ULL};
    settings.lastPropertyId = {9, 601772598620503780ULL};
    settings.properties = {
            {"id", {1, 4775809739107013484ULL}, Long, propertyflag::Id, {}, {}, {}},
            {"budgetLimit", {2, 2751849935647987923ULL}, Double, 0, {}, {}, {}},
            {"blockOnLimit", {3, 265515768545759117ULL}, Bool, 0, {}, {}, {}},
            {"openaiBaseUrl", {4, 6763728395866730060ULL}, String, 0, {}, {}, {}},
            {"geminiBaseUrl", {5, 6920191079218865394ULL}, String, 0, {}, {}, {}},
            {"autoTitle", {6, 1843409217735420963ULL}, Bool, 0, {}, {}, {}},
            {"defaultSystemPrompt", {7, 274679819956811648ULL}, String, 0, {}, {}, {}},
            {"anthropicBaseUrl", {8, 5702966588128969644ULL}, String, 0, {}, {}, {}},
            {"promptCachingOff", {9, 601772598620503780ULL}, Bool, 0, {}, {}, {}},
    };

    ObjectBoxEntity price;
    price.name = "ModelPriceEntity";
    price.id = {4, 502866554922014884ULL};
    price.lastPropertyId = {7, 7402068715327215839ULL};
    price.properties = {
            {"id", {1, 3054101457840639733ULL}, Long, propertyflag::Id, {}, {}, {}},
            {"providerId", {2, 2793420695014730863ULL}, String, 0, {}, {}, {}},
            {"modelId", {3, 4482609787667568661ULL}, String, 0, {}, {}, {}},
            {"inputPrice", {4, 3403243019019760805ULL}, Double, 0, {}, {}, {}},
            {"outputPrice", {5, 613349039234195921ULL}, Double, 0, {}, {}, {}},
            {"cachedInputPrice", {6, 1468392050776103559ULL}, Double, 0, {}, {}, {}},
            {"cacheWritePrice", {7, 7402068715327215839ULL}, Double, 0, {}, {}, {}},
    };

    ObjectBoxEntity ledger;
    ledger.name = "SpendLedgerEntity";
    ledger.id = {5, 8567316312899421810ULL};
    ledger.lastPropertyId = {8, 2315560337440462162ULL};
    ledger.properties = {
            {"id", {1, 2092961976155461809ULL}, Long, propertyflag::Id, {}, {}, {}},
            {"day", {2, 1845469302775342372ULL}, String, 0, {}, {}, {}},
            {"provider", {3, 6469725769360111515ULL}, String, 0, {}, {}, {}},
            {"model", {4, 5826609081343153997ULL}, String, 0, {}, {}, {}},
            {"reason", {5, 7006373534002520088ULL}, String, 0, {}, {}, {}},
            {"cost", {6, 8964611650760427611ULL}, Double, 0, {}, {}, {}},
            {"tokens", {7, 5006608509021059557ULL}, Long, 0, {}, {}, {}},
            {"messages", {8, 2315560337440462162ULL}, Long, 0, {}, {}, {}},
    };

    ObjectBoxEntity endpoint;
    endpoint.name = "CustomEndpointEntity";
    endpoint.id = {6, 2396598718341392791ULL};
    endpoint.lastPropertyId = {5, 1163083605092817843ULL};
    endpoint.properties = {
            {"id", {1, 3599363530657303496ULL}, Long, propertyflag::Id, {}, {}, {}},
            {"providerId", {2, 3043751273304239211ULL}, String, 0, {}, {}, {}},
            {"name", {3, 6987611199499886121ULL}, String, 0, {}, {}, {}},
            {"baseUrl", {4, 7900464447119350380ULL}, String, 0, {}, {}, {}},
            {"needsKey", {5, 1163083605092817843ULL}, Bool, 0, {}, {}, {}},
    };

    ObjectBoxEntity assistant;
    assistant.name = "AssistantEntity";
    assistant.id = {7, 6703212657812365335ULL};
    assistant.lastPropertyId = {11, 4738884406464562941ULL};
    assistant.properties = {
            {"id", {1, 1558542621485420059ULL}, Long, propertyflag::Id, {}, {}, {}},
            {"name", {2, 6606890187200038354ULL}, String, 0, {}, {}, {}},
            {"systemPrompt", {3, 5162085776531454698ULL}, String, 0, {}, {}, {}},
            {"provider", {4, 1542114519729704426ULL}, String, 0, {}, {}, {}},
            {"model", {5, 3572761479804798266ULL}, String, 0, {}, {}, {}},
            {"temperature", {6, 4171184582064082856ULL}, Double, 0, {}, {}, {}},
            {"topP", {7, 556102153604360428ULL}, Double, 0, {}, {}, {}},
            {"maxOutputTokens", {8, 6632727176765180489ULL}, Long, 0, {}, {}, {}},
            {"reasoningEffort", {9, 8419808540186604957ULL}, String, 0, {}, {}, {}},
            {"lastUsedAt", {10, 9202761843637966803ULL}, Date, 0, {}, {}, {}},
            {"createdAt", {11, 4738884406464562941ULL}, Date, 0, {}, {}, {}},
    };

    ObjectBoxEntity attachment;
    attachment.name = "AttachmentEntity";
    attachment.id = {8, 3873285017063400646ULL};
    attachment.lastPropertyId = {9, 2115839072432948547ULL};
    attachment.properties = {
            {"id", {1, 2199719457036481591ULL}, Long, propertyflag::Id, {}, {}, {}},
            {"messageId",
             {2, 3132836353505146496ULL},
             Relation,
             propertyflag::Indexed | propertyflag::IndexPartialSkipZero,
             {2, 7777713593261286049ULL},
             "ChatMessageEntity",
             "message"},
            {"fileName", {3, 4375456037400608309ULL}, String, 0, {}, {}, {}},
            {"mimeType", {4, 6022139308437558187ULL}, String, 0, {}, {}, {}},
            {"size", {5, 1006775314838952423ULL}, Long, 0, {}, {}, {}},
            {"sha256", {6, 5920326148228277053ULL}, String, 0, {}, {}, {}},
            {"position", {7, 129116829488350534ULL}, Long, 0, {}, {}, {}},
            {"width", {8, 5620331224373799009ULL}, Long, 0, {}, {}, {}},
            {"height", {9, 2115839072432948547ULL}, Long, 0, {}, {}, {}},
    };

    model.entities = {message, session, settings, price, ledger, endpoint, assistant, attachment};
    model.lastEntityId = {8, 3873285017063400646ULL};
    model.lastIndexId = {2, 7777713593261286049ULL};
    model.lastRelationId = {0, 0};
    return model;
}

std::string idUidText(const ObjectBoxIdUid &value)
{
    return std::to_string(value.id) + ':' + std::to_string(value.uid);
}

[[noreturn]] void malformed(std::size_t line, const std::string &why)
{
    throw StoreError("The model stored in the database is damaged (line " + std::to_string(line)
                     + ": " + why + ")");
}

template<class Int> Int parseInt(const std::string &text, std::size_t line)
{
    Int value{};
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end)
        malformed(line, "\"" + text + "\" is not a number");
    return value;
}

ObjectBoxIdUid parseIdUid(const std::string &text, std::size_t line)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        malformed(line, "\"" + text + "\" is not an id:uid pair");
    return {parseInt<std::uint32_t>(text.substr(0, colon), line),
            parseInt<std::uint64_t>(text.substr(colon + 1), line)};
}

[[noreturn]] void incompatible(const std::string &what)
{
    throw StoreError("The database was written with a different data model and cannot be opened: "
                     + what);
}

void compareIdUid(const std::string &what, const ObjectBoxIdUid &stored,
                  const ObjectBoxIdUid &declared)
{
    if (stored != declared)
        incompatible(what + " is " + idUidText(stored) + " in the database but "
                     + idUidText(declared) + " in this program");
}

} // namespace

const ObjectBoxModel &ObjectBoxModel::compiled()
{
    static const ObjectBoxModel model = buildCompiledModel();
    return model;
}

std::string ObjectBoxModel::serialize() const
{
    std::ostringstream out;
    out << "model 1\n";
    out << "last-entity " << idUidText(lastEntityId) << '\n';
    out << "last-index " << idUidText(lastIndexId) << '\n';
    out << "last-relation " << idUidText(lastRelationId) << '\n';
    for (const ObjectBoxEntity &entity : entities) {
        out << "entity " << entity.name << ' ' << idUidText(entity.id) << " last-property "
            << idUidText(entity.lastPropertyId) << " flags " << entity.flags << '\n';
        for (const ObjectBoxProperty &property : entity.properties) {
            out << "property " << property.name << ' ' << idUidText(property.id) << " type "
                << property.type << " flags " << property.flags;
            if (property.index.id != 0)
                out << " index " << idUidText(property.index);
            if (!property.relationTarget.empty())
                out << " relation " << property.relationTarget << ' ' << property.relationName;
            out << '\n';
        }
    }
    return out.str();
}

ObjectBoxModel ObjectBoxModel::parse(const std::string &text)
{
    ObjectBoxModel model;
    std::istringstream in(text);
    std::string lineText;
    std::size_t lineNumber = 0;
    bool sawHeader = false;
    while (std::getline(in, lineText)) {
        ++lineNumber;
        std::istringstream words(lineText);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        const auto expect = [&](std::size_t n) {
            if (w.size() != n)
                malformed(lineNumber, "expected " + std::to_string(n) + " words");
        };
        if (!sawHeader) {
            if (w.size() != 2 || w[0] != "model" || w[1] != "1")
                malformed(lineNumber, "unknown model format");
            sawHeader = true;
        } else if (w[0] == "last-entity") {
            expect(2);
            model.lastEntityId = parseIdUid(w[1], lineNumber);
        } else if (w[0] == "last-index") {
            expect(2);
            model.lastIndexId = parseIdUid(w[1], lineNumber);
        } else if (w[0] == "last-relation") {
            expect(2);
            model.lastRelationId = parseIdUid(w[1], lineNumber);
        } else if (w[0] == "entity") {
            expect(7);
            if (w[3] != "last-property" || w[5] != "flags")
                malformed(lineNumber, "malformed entity");
            ObjectBoxEntity entity;
            entity.name = w[1];
            entity.id = parseIdUid(w[2], lineNumber);
            entity.lastPropertyId = parseIdUid(w[4], lineNumber);
            entity.flags = parseInt<std::uint32_t>(w[6], lineNumber);
            model.entities.push_back(std::move(entity));
        } else if (w[0] == "property") {
            if (model.entities.empty() || w.size() < 7 || w[3] != "type" || w[5] != "flags")
                malformed(lineNumber, "malformed property");
            ObjectBoxProperty property;
            property.name = w[1];
            property.id = parseIdUid(w[2], lineNumber);
            property.type = parseInt<std::uint32_t>(w[4], lineNumber);
            property.flags = parseInt<std::uint32_t>(w[6], lineNumber);
            std::size_t i = 7;
            if (i < w.size() && w[i] == "index") {
                if (i + 1 >= w.size())
                    malformed(lineNumber, "index without id");
                property.index = parseIdUid(w[i + 1], lineNumber);
                i += 2;
            }
            if (i < w.size() && w[i] == "relation") {
                if (i + 2 >= w.size())
                    malformed(lineNumber, "incomplete relation");
                property.relationTarget = w[i + 1];
                property.relationName = w[i + 2];
                i += 3;
            }
            if (i != w.size())
                malformed(lineNumber, "unexpected \"" + w[i] + "\"");
            model.entities.back().properties.push_back(std::move(property));
        } else {
            malformed(lineNumber, "unknown entry \"" + w[0] + "\"");
        }
    }
    if (!sawHeader)
        malformed(lineNumber, "empty model");
    return model;
}

void ObjectBoxModel::checkCompatible(const ObjectBoxModel &stored, const ObjectBoxModel &declared)
{
    for (const ObjectBoxEntity &storedEntity : stored.entities) {
        const auto entity = std::find_if(
                declared.entities.begin(), declared.entities.end(),
                [&](const ObjectBoxEntity &e) { return e.name == storedEntity.name; });
        if (entity == declared.entities.end())
            incompatible("the database holds entity " + storedEntity.name
                         + ", which this program does not know");
        compareIdUid("entity " + entity->name, storedEntity.id, entity->id);
        if (storedEntity.flags != entity->flags)
            incompatible("entity " + entity->name + " has other flags");
        if (storedEntity.lastPropertyId.id > entity->lastPropertyId.id)
            incompatible("entity " + entity->name
                         + " has properties newer than this program knows");
        for (const ObjectBoxProperty &storedProperty : storedEntity.properties) {
            const std::string what = "property " + entity->name + '.' + storedProperty.name;
            const auto property = std::find_if(
                    entity->properties.begin(), entity->properties.end(),
                    [&](const ObjectBoxProperty &p) { return p.name == storedProperty.name; });
            if (property == entity->properties.end())
                incompatible("the database holds " + what + ", which this program does not know");
            compareIdUid(what, storedProperty.id, property->id);
            if (storedProperty.type != property->type)
                incompatible(what + " has type " + std::to_string(storedProperty.type)
                             + " in the database but " + std::to_string(property->type)
                             + " in this program");
            if (storedProperty.flags != property->flags)
                incompatible(what + " has flags " + std::to_string(storedProperty.flags)
                             + " in the database but " + std::to_string(property->flags)
                             + " in this program");
            compareIdUid("the index of " + what, storedProperty.index, property->index);
            if (storedProperty.relationTarget != property->relationTarget)
                incompatible(what + " links to another entity");
        }
        for (const ObjectBoxProperty &property : entity->properties) {
            const bool known = std::any_of(
                    storedEntity.properties.begin(), storedEntity.properties.end(),
                    [&](const ObjectBoxProperty &p) { return p.name == property.name; });
            // Property ids are handed out ahead too, so one may arrive after a higher one: below
            // the stored last id it is new unless a stored property holds it (no property is ever
            // removed, so an id nobody holds was never used).
            const bool taken = std::any_of(
                    storedEntity.properties.begin(), storedEntity.properties.end(),
                    [&](const ObjectBoxProperty &p) { return p.id.id == property.id.id; });
            if (!known && taken)
                incompatible("property " + entity->name + '.' + property.name
                             + " reuses an id the database has already used");
        }
    }
    for (const ObjectBoxEntity &entity : declared.entities) {
        const bool known
                = std::any_of(stored.entities.begin(), stored.entities.end(),
                              [&](const ObjectBoxEntity &e) { return e.name == entity.name; });
        // Ids are handed out ahead, so an entity may arrive after one with a higher id: an id
        // below the stored last one is new unless a stored entity holds it (this program never
        // removes an entity, so an id nobody holds was never used).
        const bool taken
                = std::any_of(stored.entities.begin(), stored.entities.end(),
                              [&](const ObjectBoxEntity &e) { return e.id.id == entity.id.id; });
        if (!known && taken)
            incompatible("entity " + entity.name + " reuses an id the database has already used");
    }
    if (stored.lastEntityId.id > declared.lastEntityId.id
        || stored.lastIndexId.id > declared.lastIndexId.id
        || stored.lastRelationId.id > declared.lastRelationId.id)
        incompatible("the database was written by a newer data model");
}

} // namespace orvanto
