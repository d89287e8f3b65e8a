/*
 * Writes HDF5 files in the NWB layout: groups, datasets and attributes, and tables built from
 * them. Each file, group or dataset id is owned by a Handle held through a shared_ptr, while types
 * and spaces live in a Scoped for the length of one call. Calls that create or write go through
 * Check, which turns an HDF5 failure into a thrown Error. A Table collects its column names as
 * columns are added, so Finish has to come after the last of them. File::Close comes at the very
 * end, because only it reports a failed close.
 */
#include "h5writer.h"

#include <array>
#include <cstdio>
#include <hdf5.h>
#include <random>
#include <type_traits>

namespace nwb {

// Owns one HDF5 id and closes it with the call that fits its kind. It cannot be copied, since two
// owners would close the same id twice.
class Handle
{
public:
    enum Kind { FileKind, GroupKind, DatasetKind };
    Handle(hid_t id, Kind kind) : Id(id), What(kind) { }
    // The status is dropped here, as a destructor must not throw. A caller who needs to know
    // whether a file closed well uses File::Close.
    ~Handle() { Close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    herr_t Close()
    {
        if (Id < 0)
            return 0;
        const hid_t id = Id;
        // The id is cleared before the close call, so a close that fails is not tried again by the
        // destructor, and a second Close returns 0.
        Id = -1;
        switch (What) {
        case FileKind:
            return H5Fclose(id);
        case GroupKind:
            return H5Gclose(id);
        case DatasetKind:
            return H5Dclose(id);
        }
        return -1;
    }
    hid_t Id;
    Kind What;
};

namespace {

// Returns the id so that a create call can be wrapped in place. This overload and the next need
// hid_t and herr_t to be different types, as they are in HDF5 1.10.
hid_t Check(hid_t id, const std::string &what)
{
    if (id < 0)
        throw Error("HDF5 could not " + what);
    return id;
}

void Check(herr_t status, const std::string &what)
{
    if (status < 0)
        throw Error("HDF5 could not " + what);
}

// A type, space or property list closed when it goes out of scope.
class Scoped
{
public:
    // The id is checked while the members are set up, so a failed call throws before the object
    // exists and its destructor never runs on a bad id.
    Scoped(hid_t id, herr_t (*close)(hid_t), const std::string &what) : Id(Check(id, what)), CloseWith(close) { }
    ~Scoped()
    {
        if (Id >= 0)
            CloseWith(Id);
    }
    // The source gives up its id, so a type returned by value from a function is closed once.
    Scoped(Scoped &&o) noexcept : Id(o.Id), CloseWith(o.CloseWith) { o.Id = -1; }
    Scoped(const Scoped &) = delete;
    Scoped &operator=(const Scoped &) = delete;
    // Lets a Scoped stand directly as an argument of an HDF5 call. The id stays owned here and
    // must not be kept beyond this object's life.
    operator hid_t() const { return Id; }

private:
    hid_t Id;
    herr_t (*CloseWith)(hid_t);
};

// In memory, an element of this type is a char pointer, not the characters. Writers therefore pass
// the address of a pointer, or an array of pointers.
Scoped TextType()
{
    Scoped t(H5Tcopy(H5T_C_S1), H5Tclose, "copy the string type");
    Check(H5Tset_size(t, H5T_VARIABLE), "make a variable-length string type");
    Check(H5Tset_cset(t, H5T_CSET_UTF8), "make a UTF-8 string type");
    return t;
}

// h5py's bool: an int8 enum of FALSE and TRUE, which it reads back as bool.
Scoped BoolType()
{
    Scoped t(H5Tenum_create(H5T_NATIVE_INT8), H5Tclose, "make the bool type");
    // HDF5 reads each member's value through a pointer as the enum's base type, so these must be
    // int8 variables.
    const std::int8_t no = 0, yes = 1;
    Check(H5Tenum_insert(t, "FALSE", &no), "make the bool type");
    Check(H5Tenum_insert(t, "TRUE", &yes), "make the bool type");
    return t;
}

// No dimensions means a scalar holding one value, which differs from one dimension of 0, which
// holds none. The null maximum fixes the size at creation.
Scoped Space(std::span<const hsize_t> dims)
{
    if (dims.empty())
        return Scoped(H5Screate(H5S_SCALAR), H5Sclose, "make a scalar space");
    return Scoped(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose, "make a space");
}

// The type serves both for the file and for the data in memory. HDF5 refuses a name that the
// object already has, so setting an attribute twice throws.
void WriteAttribute(hid_t on, const std::string &name, hid_t type, std::span<const hsize_t> dims, const void *data)
{
    const Scoped space = Space(dims);
    const Scoped attr(
        H5Acreate2(on, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose, "create the attribute " + name);
    Check(H5Awrite(attr, type, data), "write the attribute " + name);
}

// The pointers borrow from the strings, so the vector passed in must stay alive and unchanged
// until the write is done.
std::vector<const char *> Pointers(const std::vector<std::string> &values)
{
    std::vector<const char *> p;
    p.reserve(values.size());
    for (const std::string &v : values)
        p.push_back(v.c_str());
    return p;
}

} // namespace

// Sixteen random bytes are made into a version 4 UUID and written as lowercase hex in groups of 8,
// 4, 4, 4 and 12 digits.
std::string NewUuid()
{
    std::random_device device;
    std::array<unsigned char, 16> b {};
    for (unsigned char &c : b)
        c = static_cast<unsigned char>(device());
    // The high half of byte 6 becomes the version, so 0xAB turns into 0x4B. The top two bits of
    // byte 8 become the variant, so 0xFF turns into 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string out;
    char hex[3];
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        std::snprintf(hex, sizeof hex, "%02x", b[i]);
        out += hex;
    }
    return out;
}

// The node keeps ownership, so the caller must not close this id. After File::Close the file's own
// id is -1.
std::int64_t Node::Id() const
{
    return H->Id;
}

void Node::SetText(const std::string &name, const std::string &value) const
{
    const Scoped type = TextType();
    const char *p = value.c_str();
    WriteAttribute(H->Id, name, type, {}, &p);
}

void Node::SetTexts(const std::string &name, const std::vector<std::string> &values) const
{
    const Scoped type = TextType();
    const std::vector<const char *> p = Pointers(values);
    const std::array<hsize_t, 1> dims {values.size()};
    WriteAttribute(H->Id, name, type, dims, p.data());
}

void Node::SetDouble(const std::string &name, double value) const
{
    WriteAttribute(H->Id, name, H5T_NATIVE_DOUBLE, {}, &value);
}

void Node::SetFloat(const std::string &name, float value) const
{
    WriteAttribute(H->Id, name, H5T_NATIVE_FLOAT, {}, &value);
}

void Node::SetInt32(const std::string &name, std::int32_t value) const
{
    WriteAttribute(H->Id, name, H5T_NATIVE_INT32, {}, &value);
}

// The name "." refers to the target itself, so no path is needed. The -1 fills the dataspace
// argument, which object references do not use.
void Node::SetReference(const std::string &name, const Node &target) const
{
    hobj_ref_t ref {};
    Check(H5Rcreate(&ref, target.H->Id, ".", H5R_OBJECT, -1), "make a reference for " + name);
    WriteAttribute(H->Id, name, H5T_STD_REF_OBJ, {}, &ref);
}

// Each call draws a new object_id. As an existing attribute cannot be created again, an object is
// given its type once.
void Node::SetType(const char *ns, const char *type) const
{
    SetText("namespace", ns);
    SetText("neurodata_type", type);
    SetText("object_id", NewUuid());
}

Group Group::Sub(const std::string &name) const
{
    const hid_t id = Check(H5Gcreate2(H->Id, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "create " + name);
    return Group(std::make_shared<Handle>(id, Handle::GroupKind));
}

namespace {

// The id comes back without an owner, so callers wrap it in a Handle at once, before anything else
// can throw.
hid_t MakeDataset(hid_t where, const std::string &name, hid_t type, std::span<const hsize_t> dims)
{
    const Scoped space = Space(dims);
    return Check(H5Dcreate2(where, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
        "create the dataset " + name);
}

// An empty vector may have a null data pointer, so nothing is written for it and the dataset stays
// as created, with no elements.
void WriteAll(hid_t dataset, hid_t type, const void *data, bool empty, const std::string &name)
{
    if (!empty)
        Check(H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), "write " + name);
}

} // namespace

Dataset Group::Text(const std::string &name, const std::string &value) const
{
    const Scoped type = TextType();
    // The Handle takes the id before the write, so the dataset is closed even if WriteAll throws.
    auto h = std::make_shared<Handle>(MakeDataset(H->Id, name, type, {}), Handle::DatasetKind);
    const char *p = value.c_str();
    WriteAll(h->Id, type, &p, false, name);
    return Dataset(std::move(h));
}

Dataset Group::Texts(const std::string &name, const std::vector<std::string> &values) const
{
    return Write(name, values);
}

// Creates the dataset at its full, fixed length for WriteDoubles to fill piece by piece. Rows that
// are not written read back as HDF5's default fill value, 0.
Dataset Group::Doubles(const std::string &name, std::uint64_t rows) const
{
    const std::array<hsize_t, 1> dims {rows};
    return Dataset(std::make_shared<Handle>(MakeDataset(H->Id, name, H5T_IEEE_F64LE, dims), Handle::DatasetKind));
}

Dataset Group::Write(const std::string &name, const Values &values) const
{
    const std::size_t n = std::visit([](const auto &v) { return v.size(); }, values);
    return Write(name, values, std::vector<hsize_t> {n});
}

// Values lie row after row, so with a width of 3 the second row starts at index 3. Unless there
// are no values, their count must equal rows times width, because HDF5 reads that many from
// memory.
Dataset Group::WriteRows(const std::string &name, const Values &values, std::uint64_t rows, std::uint64_t width) const
{
    return Write(name, values, std::vector<hsize_t> {rows, width});
}

// The other forms of Write end here. The visitor picks the HDF5 types from the element type of the
// vector that the variant holds.
Dataset Group::Write(const std::string &name, const Values &values, const std::vector<unsigned long long> &dims) const
{
    return std::visit(
        [&](const auto &v) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            const std::size_t n = v.size();
            hid_t id = -1;
            if constexpr (std::is_same_v<T, std::string>) {
                const Scoped type = TextType();
                id = MakeDataset(H->Id, name, type, dims);
                auto h = std::make_shared<Handle>(id, Handle::DatasetKind);
                const std::vector<const char *> p = Pointers(v);
                WriteAll(id, type, p.data(), n == 0, name);
                return Dataset(std::move(h));
            } else if constexpr (std::is_same_v<T, bool>) {
                const Scoped type = BoolType();
                id = MakeDataset(H->Id, name, type, dims);
                auto h = std::make_shared<Handle>(id, Handle::DatasetKind);
                // A vector of bool packs its values into bits and has no array to hand over, so
                // they are copied out to one byte each.
                std::vector<std::int8_t> bytes(v.begin(), v.end());
                WriteAll(id, type, bytes.data(), n == 0, name);
                return Dataset(std::move(h));
            } else {
                // The file types are little-endian whatever the machine, and HDF5 converts from
                // the native memory type. Elements that match no case below are treated as double,
                // so a new number type in Values needs its own case.
                hid_t file = H5T_IEEE_F64LE, memory = H5T_NATIVE_DOUBLE;
                if constexpr (std::is_same_v<T, std::int64_t>) {
                    file = H5T_STD_I64LE;
                    memory = H5T_NATIVE_INT64;
                } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                    file = H5T_STD_U64LE;
                    memory = H5T_NATIVE_UINT64;
                } else if constexpr (std::is_same_v<T, std::int32_t>) {
                    file = H5T_STD_I32LE;
                    memory = H5T_NATIVE_INT32;
                }
                id = MakeDataset(H->Id, name, file, dims);
                auto h = std::make_shared<Handle>(id, Handle::DatasetKind);
                WriteAll(id, memory, v.data(), n == 0, name);
                return Dataset(std::move(h));
            }
        },
        values);
}

// Writes one run of rows: 50 values at 100 fill rows 100 to 149. The run must lie inside the
// length given to Doubles, as HDF5 refuses a selection beyond it and this then throws.
void Dataset::WriteDoubles(std::uint64_t at, std::span<const double> values) const
{
    if (values.empty())
        return;
    const Scoped file(H5Dget_space(H->Id), H5Sclose, "get a dataset's space");
    const hsize_t start = at, count = values.size();
    Check(H5Sselect_hyperslab(file, H5S_SELECT_SET, &start, nullptr, &count, nullptr), "select rows");
    const Scoped memory(H5Screate_simple(1, &count, nullptr), H5Sclose, "make a space");
    Check(H5Dwrite(H->Id, H5T_NATIVE_DOUBLE, memory, file, H5P_DEFAULT, values.data()), "write rows");
}

namespace {

// H5dont_atexit has to come before the library's first other call, which would register the exit
// handler. A file already at the path is emptied.
hid_t CreateFile(const std::string &path)
{
    // A file whose close failed (a full disk) stays on the library's list, and closing it again
    // at the program's exit crashes 1.10: the library is left to the system at exit.
    H5dont_atexit();
    // Errors are thrown, not printed on standard error by the library.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return Check(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), "create " + path);
}

} // namespace

File::File(const std::string &path) : Group(std::make_shared<Handle>(CreateFile(path), Handle::FileKind))
{ }

// HDF5 puts off the real close while groups or datasets of the file are still open, so those nodes
// should be gone by now. The flush reports write errors either way. A second call throws, since
// the id is already -1.
void File::Close()
{
    Check(H5Fflush(H->Id, H5F_SCOPE_GLOBAL), "flush the file");
    Check(H->Close(), "close the file");
}

Table::Table(
    const Group &parent, const std::string &name, const char *ns, const char *type, const std::string &description)
    : G(parent.Sub(name))
{
    G.SetType(ns, type);
    G.SetText("description", description);
}

Dataset Table::Column(const std::string &name, const std::string &description, const Values &values)
{
    return Typed(name, description, G.Write(name, values));
}

Dataset Table::Column(const std::string &name, const std::string &description, const Values &values, std::uint64_t rows,
    std::uint64_t width)
{
    return Typed(name, description, G.WriteRows(name, values, rows, width));
}

// Marks the dataset as a column and records its name. The order of these calls becomes the column
// order in colnames.
Dataset Table::Typed(const std::string &name, const std::string &description, Dataset d)
{
    d.SetType(kCommon, "VectorData");
    d.SetText("description", description);
    Names.push_back(name);
    return d;
}

// Rows may hold different numbers of values, laid end to end in data, and ends gives where each
// row stops. Rows of 2, 0 and 3 values have ends 2, 2 and 5. The data must already be written
// under this name in the table's group, because the index is found by its "_index" suffix.
void Table::Ragged(const std::string &name, const std::string &description, const Dataset &data,
    const std::vector<std::uint64_t> &ends)
{
    data.SetType(kCommon, "VectorData");
    data.SetText("description", description);
    const Dataset index = G.Write(name + "_index", ends);
    index.SetType(kCommon, "VectorIndex");
    index.SetText("description", "Index for VectorData '" + name + "'");
    index.SetReference("target", data);
    Names.push_back(name);
}

// Each value is a row number in the other table, which the column names through an object
// reference.
void Table::Region(
    const std::string &name, const std::string &description, const std::vector<std::int64_t> &rows, const Node &table)
{
    const Dataset d = G.Write(name, rows);
    d.SetType(kCommon, "DynamicTableRegion");
    d.SetText("description", description);
    d.SetReference("table", table);
    Names.push_back(name);
}

// Call this once, after the last column, as columns added later would be missing from colnames.
// The count must match the columns' row count, which is not compared here. For 3 rows the ids are
// 0, 1 and 2.
void Table::Finish(std::uint64_t rows)
{
    G.SetTexts("colnames", Names);
    std::vector<std::int64_t> ids(rows);
    for (std::uint64_t i = 0; i < rows; ++i)
        ids[i] = static_cast<std::int64_t>(i);
    const Dataset id = G.Write("id", ids);
    id.SetType(kCommon, "ElementIdentifiers");
}

} // namespace nwb
