// zarvo-catalogue's parts built without the interpreter: a shard's files
// read, each turned into its record (the hosts' JSON record, with the
// file's size, time and common fields) and the records gzip'd into the
// part, all with the interpreter lock released. The records are the lines
// that python/zarvo/catalogue/records.py describes, written as json.dumps
// writes them (PyJson.h).
#ifndef ZARVO_PYTHON_RECORDS_H
#define ZARVO_PYTHON_RECORDS_H

#include <pybind11/pybind11.h>

namespace zpy {

namespace py = pybind11;

void BindRecords(py::module_& module);

}  // namespace zpy

#endif  // ZARVO_PYTHON_RECORDS_H
