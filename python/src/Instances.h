// The object behind a Python instance of a bound class, refused (TypeError)
// when the instance is of another type, or was made by __new__ and never
// set up: pybind11 hands methods storage that may hold no object yet.
#ifndef ZARVO_PYTHON_INSTANCES_H
#define ZARVO_PYTHON_INSTANCES_H

#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>

namespace zpy {

template <typename T>
T& SetUpInstance(pybind11::handle self, const char* type) {
    namespace py = pybind11;
    if (!py::isinstance<T>(self)) throw py::type_error(std::string("not a ") + type);
    auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
    auto holder = instance->get_value_and_holder(py::detail::get_type_info(typeid(T)));
    if (!holder.holder_constructed()) throw py::type_error(std::string("a ") + type + " that was never set up");
    return *holder.value_ptr<T>();
}

}  // namespace zpy

#endif  // ZARVO_PYTHON_INSTANCES_H
