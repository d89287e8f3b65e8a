#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// A small writer of NWB's typed objects on the HDF5 C library: groups and datasets that carry
// neurodata_type, namespace and object_id, text as variable-length UTF-8, object references.
// Every failure throws nwb::Error; nothing of HDF5 shows in this header.
namespace nwb {

class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A random (version 4) UUID, lower-case with hyphens.
std::string NewUuid();

inline constexpr const char *kCore = "core";
inline constexpr const char *kCommon = "hdmf-common";

class Handle;

// A group or a dataset of an open file.
class Node
{
public:
    void SetText(const std::string &name, const std::string &value) const;
    void SetTexts(const std::string &name, const std::vector<std::string> &values) const;
    void SetDouble(const std::string &name, double value) const;
    void SetFloat(const std::string &name, float value) const;
    void SetInt32(const std::string &name, std::int32_t value) const;
    void SetReference(const std::string &name, const Node &target) const;
    // neurodata_type, namespace and a fresh object_id.
    void SetType(const char *ns, const char *type) const;
    std::int64_t Id() const;

protected:
    explicit Node(std::shared_ptr<Handle> h) : H(std::move(h)) { }
    std::shared_ptr<Handle> H;
    friend class Group;
};

class Dataset : public Node
{
public:
    // Rows [at, at + values.size()) of a 1-D float64 dataset made by Group::Doubles.
    void WriteDoubles(std::uint64_t at, std::span<const double> values) const;

private:
    using Node::Node;
    friend class Group;
};

// The values of a table's column, one per row (a 2-D column: Width per row, row by row).
using Values = std::variant<std::vector<double>, std::vector<std::int64_t>, std::vector<std::uint64_t>,
    std::vector<std::int32_t>, std::vector<std::string>, std::vector<bool>>;

class Group : public Node
{
public:
    Group Sub(const std::string &name) const;
    // A scalar text dataset; a 1-D one.
    Dataset Text(const std::string &name, const std::string &value) const;
    Dataset Texts(const std::string &name, const std::vector<std::string> &values) const;
    // A 1-D float64 dataset of `rows` values, written later with WriteDoubles.
    Dataset Doubles(const std::string &name, std::uint64_t rows) const;
    // A 1-D dataset of the values; a 2-D one of `rows` rows of `width` values each.
    Dataset Write(const std::string &name, const Values &values) const;
    Dataset WriteRows(const std::string &name, const Values &values, std::uint64_t rows, std::uint64_t width) const;

protected:
    using Node::Node;

private:
    Dataset Write(const std::string &name, const Values &values, const std::vector<unsigned long long> &dims) const;
};

// A new file, written under `path` (which it truncates); Close() ends it, else the destructor.
class File : public Group
{
public:
    explicit File(const std::string &path);
    // Flushes and closes; throws if the library could not.
    void Close();
};

// A DynamicTable being written: columns added in order, then Finish with colnames and id.
class Table
{
public:
    Table(
        const Group &parent, const std::string &name, const char *ns, const char *type, const std::string &description);
    const Group &Where() const { return G; }
    Dataset Column(const std::string &name, const std::string &description, const Values &values);
    // A 2-D column: `width` values a row.
    Dataset Column(const std::string &name, const std::string &description, const Values &values, std::uint64_t rows,
        std::uint64_t width);
    // A column already written as `data` (typed here as VectorData), and its `<name>_index`
    // VectorIndex: the end of each row's values in `data`.
    void Ragged(const std::string &name, const std::string &description, const Dataset &data,
        const std::vector<std::uint64_t> &ends);
    // A DynamicTableRegion: row numbers into `table`.
    void Region(const std::string &name, const std::string &description, const std::vector<std::int64_t> &rows,
        const Node &table);
    void Finish(std::uint64_t rows);

private:
    Dataset Typed(const std::string &name, const std::string &description, Dataset d);
    Group G;
    std::vector<std::string> Names;
};

} // namespace nwb
