#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvanto {

// The declared model of the database: the numeric ids and 64-bit uids that keep existing files
// readable. Stored in the database at first open and compared at every later open.
struct ObjectBoxIdUid
{
    std::uint32_t id = 0;
    std::uint64_t uid = 0;

    friend bool operator==(const ObjectBoxIdUid &, const ObjectBoxIdUid &) = default;
};

namespace propertytype {
inline constexpr std::uint32_t Bool = 1;
inline constexpr std::uint32_t Long = 6;
inline constexpr std::uint32_t Double = 8;
inline constexpr std::uint32_t String = 9;
inline constexpr std::uint32_t Date = 10;
inline constexpr std::uint32_t Relation = 11;
} // namespace propertytype

namespace propertyflag {
inline constexpr std::uint32_t Id = 1;
inline constexpr std::uint32_t Indexed = 8;
inline constexpr std::uint32_t IndexPartialSkipZero = 512;
} // namespace propertyflag

struct ObjectBoxProperty
{
    std::string name;
    ObjectBoxIdUid id;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    ObjectBoxIdUid index;       // {0, 0} when the property has no index
    std::string relationTarget; // entity name, for relations
    std::string relationName;   // the to-one field that holds the relation

    friend bool operator==(const ObjectBoxProperty &, const ObjectBoxProperty &) = default;
};

struct ObjectBoxEntity
{
    std::string name;
    ObjectBoxIdUid id;
    ObjectBoxIdUid lastPropertyId;
    std::uint32_t flags = 0;
    std::vector<ObjectBoxProperty> properties;

    friend bool operator==(const ObjectBoxEntity &, const ObjectBoxEntity &) = default;
};

struct ObjectBoxModel
{
    std::vector<ObjectBoxEntity> entities; // in declaration order
    ObjectBoxIdUid lastEntityId;
    ObjectBoxIdUid lastIndexId;
    ObjectBoxIdUid lastRelationId;

    friend bool operator==(const ObjectBoxModel &, const ObjectBoxModel &) = default;

    // The model this program is built for.
    [[nodiscard]] static const ObjectBoxModel &compiled();

    // A line-based text form, as kept in the database. parse() throws StoreError on text that is
    // not a well-formed model.
    [[nodiscard]] std::string serialize() const;
    [[nodiscard]] static ObjectBoxModel parse(const std::string &text);

    // Throws StoreError naming the first difference when a database holding `stored` must not be
    // opened with `declared`: an entity, property or index with another id, uid, type or flags,
    // or anything stored that the declared model does not know. Entities and properties that are
    // new in `declared` (ids above the stored last ids) are accepted.
    static void checkCompatible(const ObjectBoxModel &stored, const ObjectBoxModel &declared);
};

} // namespace orvanto
