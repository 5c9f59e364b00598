// The Python module "tolvane": the converter's rules and conversion as
// objects, over the same library as the program.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "charset.h"
#include "conversion.h"
#include "encoded_conversion.h"
#include "in_place.h"
#include "memory_hint.h"

namespace py = pybind11;

namespace {

using tolvane::ConversionRules;
using tolvane::ConverterOptions;
using tolvane::DefinitionReport;

// A Converter holds nothing but read-only rules and options, so one object
// serves any number of threads; each call has its buffers to itself.
struct Converter {
  // Shared and const: a copied Converter points at the same rules, and they live until the last
  // copy goes.
  std::shared_ptr<const ConversionRules> rules;
  ConverterOptions options;
};

// The Python switches say what to do and the options what to leave out, so each one is inverted:
// infer=false sets opt_no_inference. The getters registered on the class invert them back.
ConverterOptions make_options(bool infer, bool ascii_space, bool comma_space) {
  ConverterOptions options;
  options.opt_no_inference = !infer;
  options.opt_no_ascii_space = !ascii_space;
  options.opt_no_comma_space = !comma_space;
  options.opt_to_stdout = true;
  options.opt_from_stdin = true;
  return options;
}

// The last step of both ways to make a Converter. It takes over the rules; a null pointer here
// means memory ran out, and pybind11 turns std::bad_alloc into MemoryError.
Converter from_rules(std::unique_ptr<ConversionRules> rules, bool infer, bool ascii_space,
                     bool comma_space) {
  if (rules == nullptr) throw std::bad_alloc();
  return Converter{std::move(rules), make_options(infer, ascii_space, comma_space)};
}

Converter from_definitions(const py::object& definitions, bool infer, bool ascii_space,
                           bool comma_space) {
  if (definitions.is_none()) {
    return from_rules(ConversionRules::parse("", 0), infer, ascii_space, comma_space);
  }
  // A str or any os.PathLike, in the file system's encoding.
  py::bytes path = py::module_::import("os").attr("fsencode")(definitions);
  // A copy of the bytes, made while the GIL is held, so that the load below touches no Python
  // object.
  std::string name = path;
  std::unique_ptr<ConversionRules> rules;
  int error = 0;
  {
    // The scope ends before the error handling, which calls the Python API and so needs the GIL
    // again.
    py::gil_scoped_release unlocked;
    rules = ConversionRules::load(name.c_str(), &error);
  }
  // Only a failed load ends here; faulty lines do not, as they are kept in the rules' reports.
  // Python builds the OSError from errno, so errno is set right before the call, and the subclass
  // follows from it: ENOENT gives FileNotFoundError. The exception names the object the caller
  // passed, not its encoded bytes.
  if (rules == nullptr) {
    if (error == ENOMEM) throw std::bad_alloc();
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, definitions.ptr());
    throw py::error_already_set();
  }
  return from_rules(std::move(rules), infer, ascii_space, comma_space);
}

Converter from_bytes(const py::bytes& data, bool infer, bool ascii_space, bool comma_space) {
  char* bytes;
  Py_ssize_t size;
  // The pointer is borrowed from `data`, whose reference the caller holds throughout the parse. As
  // a size is asked for, NUL bytes inside the data are accepted.
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  std::unique_ptr<ConversionRules> rules;
  {
    py::gil_scoped_release unlocked;
    rules = ConversionRules::parse(bytes, static_cast<size_t>(size));
  }
  return from_rules(std::move(rules), infer, ascii_space, comma_space);
}

// Owns a bytes object that is still being filled; it is dropped, GIL held,
// when an error leaves the call.
struct PendingBytes {
  PyObject* object;
  // Py_XDECREF accepts null, which is what `object` holds after release() or after a failed
  // _PyBytes_Resize; neither case drops a reference twice.
  ~PendingBytes() { Py_XDECREF(object); }
  PyObject* release() {
    PyObject* done = object;
    object = nullptr;
    return done;
  }
};

// The pass reads the caller's bytes where they stand and writes straight
// into the bytes object returned, grown as needed and cut to its length at
// the end: neither side is copied on the way.
py::bytes convert_crlf(const Converter& self, const char* bytes, Py_ssize_t size) {
  size_t capacity = tolvane::first_output_capacity(static_cast<size_t>(size));
  // With a null source the object's bytes start out uninitialised, so only the part the conversion
  // has written may reach the caller; the final resize cuts off the rest.
  PendingBytes result{PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity))};
  if (result.object == nullptr) throw py::error_already_set();
  tolvane::OutputBuffer out;
  out.data = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(result.object));
  out.capacity = capacity;
  tolvane::python::prefer_large_pages(out.data, capacity);
  // The address of the pointer, not the pointer itself: a resize may move the object, and `result`
  // must follow it to release the right one.
  out.context = &result.object;
  // Called from within convert_into, on the thread that has given up the GIL, so it takes the GIL
  // back before it touches the object. Resizing a bytes object is allowed only while nobody else
  // holds a reference to it, which is true until this function returns. The contents so far are
  // kept, but the address may change, so `data` and `capacity` are both set anew.
  out.grow = [](tolvane::OutputBuffer* buffer, size_t, size_t wanted) {
    py::gil_scoped_acquire locked;
    auto* object = static_cast<PyObject**>(buffer->context);
    // On failure the object is gone and MemoryError is set.
    if (_PyBytes_Resize(object, static_cast<Py_ssize_t>(wanted)) != 0) return false;
    buffer->data = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(*object));
    buffer->capacity = wanted;
    tolvane::python::prefer_large_pages(buffer->data, wanted);
    return true;
  };
  size_t used;
  bool ok;
  {
    // The input is an immutable bytes object that the caller holds, and the
    // result is not yet seen by anyone, so both stay as they are while other
    // threads run.
    py::gil_scoped_release unlocked;
    used = tolvane::convert_into(bytes, static_cast<size_t>(size), *self.rules, self.options,
                                 &out, &ok);
  }
  // A failed grow has left its MemoryError pending on this thread; error_already_set picks that
  // up, so no new error is set here.
  if (!ok) throw py::error_already_set();
  if (_PyBytes_Resize(&result.object, static_cast<Py_ssize_t>(used)) != 0) {
    throw py::error_already_set();
  }
  // The reference passes to the returned object without being counted again, and release() clears
  // `result` so that its destructor does not drop it.
  return py::reinterpret_steal<py::bytes>(result.release());
}

// An unknown name raises ValueError. Both callers ask before they convert anything.
tolvane::LineEnd line_end(const std::string& eol) {
  tolvane::LineEnd line_end;
  if (!tolvane::parse_line_end(eol.c_str(), &line_end)) {
    throw py::value_error("eol must be \"crlf\", \"lf\" or \"keep\", not \"" + eol + "\"");
  }
  return line_end;
}

// The conversion of the text modes, with the GIL released. What could not be
// written as it stood (a rule's replacement that CP932 cannot decode, in
// UTF-8 output) raises UnicodeError, as it fails the program's run.
std::string convert_in_modes(const Converter& self, const char* bytes, Py_ssize_t size,
                             const tolvane::TextModes& modes) {
  // The result is built in C++ memory, so nothing in the unlocked block needs the GIL. `bytes`
  // belongs to a Python object that the caller must keep alive until the return.
  std::string converted;
  tolvane::Replacements replaced;
  bool ok;
  {
    py::gil_scoped_release unlocked;
    ok = tolvane::convert_text(std::string_view(bytes, static_cast<size_t>(size)),
                               self.rules->index(), self.options, modes, &converted, &replaced);
  }
  if (!ok) throw std::bad_alloc();
  if (replaced.count != 0) {
    PyErr_SetString(PyExc_UnicodeError,
                    (std::to_string(replaced.count) + " bytes not in CP932; the first in line " +
                     std::to_string(replaced.line) + " at byte offset " +
                     std::to_string(replaced.offset))
                        .c_str());
    throw py::error_already_set();
  }
  return converted;
}

py::bytes convert(const Converter& self, const py::bytes& data, const std::string& eol) {
  tolvane::TextModes modes;
  modes.from = modes.to = tolvane::TextEncoding::sjis;
  modes.eol = line_end(eol);
  char* bytes;
  Py_ssize_t size;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  // Plain modes take the path that fills the returned object directly. The others go through a
  // std::string, which costs one more copy into the bytes object.
  if (modes.plain()) return convert_crlf(self, bytes, size);
  return py::bytes(convert_in_modes(self, bytes, size, modes));
}

py::str normalize(const Converter& self, const py::str& text, const std::string& eol) {
  tolvane::TextModes modes;
  modes.from = modes.to = tolvane::TextEncoding::utf8;
  modes.eol = line_end(eol);
  // Strict: a lone surrogate has no UTF-8 form and raises UnicodeEncodeError.
  Py_ssize_t size;
  // The UTF-8 form is cached inside the str object and owned by it, so it is not freed here and
  // stays valid as long as `text` does.
  const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (bytes == nullptr) throw py::error_already_set();
  std::string converted = convert_in_modes(self, bytes, size, modes);
  PyObject* result = PyUnicode_DecodeUTF8(converted.data(),
                                          static_cast<Py_ssize_t>(converted.size()), "strict");
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(result);
}

// `argument` is only the name shown in the error, so that a caller giving both encodings can tell
// which one was wrong.
tolvane::TextEncoding text_encoding(const std::string& value, const char* argument) {
  tolvane::TextEncoding encoding;
  if (!tolvane::parse_text_encoding(value.c_str(), &encoding)) {
    throw py::value_error(std::string(argument) + " must be \"sjis\" or \"utf-8\", not \"" +
                          value + "\"");
  }
  return encoding;
}

// One rewrite's conversion, on the thread that runs the rewrite.
struct FileConversion {
  // The references are borrowed from convert_file, whose frame outlives the rewrite. `replaced`
  // carries the count and place of unwritable text back to it, which the returned errno alone
  // cannot.
  const Converter& converter;
  tolvane::TextModes modes;
  tolvane::InPlaceWork& work;
  tolvane::Replacements replaced;
};

// The callback that rewrite_in_place gets from convert_file: returns 0, or an errno for a
// conversion that must not stand. It runs without the GIL, so it may neither touch a Python object
// nor raise a Python error; convert_file does that afterwards.
int convert_for_rewrite(void* context, tolvane::platform::FileHandle in, tolvane::TextWriter& out,
                        const std::string&) {
  auto& f = *static_cast<FileConversion*>(context);
  tolvane::TextReader& reader = f.work.reader;
  reader.attach(in);
  const tolvane::RuleIndex& rules = f.converter.rules->index();
  if (f.modes.plain()) {
    tolvane::convert_stream(reader, out, rules, f.converter.options, f.work.converted);
  } else {
    tolvane::EncodedConverter encoded(rules, f.converter.options, f.modes);
    if (!encoded.ready()) return ENOMEM;
    f.replaced = encoded.convert(reader, out);
  }
  // Checked before the replacements, so a read error is reported as itself even when unwritable
  // text was also met.
  if (reader.failed()) return reader.error();
  // Text that could not be written as it stood leaves the file as it was.
  return f.replaced.count != 0 ? EILSEQ : 0;
}

[[noreturn]] void raise_os_error(int error, const py::object& path) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
  throw py::error_already_set();
}

// Names are walked in the encoding that turned the path into bytes.
tolvane::Charset name_charset() {
  // Asks Python, so it must run with the GIL held. Any encoding other than UTF-8 is taken as
  // Shift-JIS, where the second byte of a character can be 0x5C, the backslash; names therefore
  // cannot be walked byte by byte.
  std::string encoding = py::str(py::module_::import("sys").attr("getfilesystemencoding")());
  return tolvane::is_utf8_codeset(encoding.c_str()) ? tolvane::Charset::utf8
                                                    : tolvane::Charset::shift_jis;
}

bool convert_file(const Converter& self, const py::object& path, const std::string& from,
                  const py::object& to) {
  tolvane::TextModes modes;
  // Both encodings are checked before the file is touched, so a misspelt one raises ValueError and
  // changes nothing. With `to` None, modes.to keeps its default.
  modes.from = text_encoding(from, "from_");
  if (!to.is_none()) modes.to = text_encoding(to.cast<std::string>(), "to");
  std::string name = py::bytes(py::module_::import("os").attr("fsencode")(path));
  tolvane::Charset names = name_charset();
  auto work = std::make_unique<tolvane::InPlaceWork>();
  FileConversion conversion{self, modes, *work, {}};
  tolvane::InPlaceResult result;
  {
    py::gil_scoped_release unlocked;
    result = tolvane::rewrite_in_place(name, names, {convert_for_rewrite, &conversion}, *work);
  }
  using Outcome = tolvane::InPlaceResult::Outcome;
  // Four outcomes end the call here; a directory or a failure goes on to the errors below, where
  // result.error tells what happened.
  switch (result.outcome) {
    case Outcome::kConverted:
      return true;
    case Outcome::kUnchanged:
      return false;
    case Outcome::kBackupName:
      throw py::value_error(py::str(path).cast<std::string>() +
                            ": a file named with the backup extension is not converted");
    case Outcome::kRefused:  // only the guard refuses, and from_ is always given
      throw std::logic_error("the rewrite refused a file with its encoding given");
    case Outcome::kDirectory:
    case Outcome::kFailed:
      break;
  }
  // EILSEQ alone could also come from the system, so the count must confirm that the conversion
  // set it. Otherwise the error is raised as an ordinary OSError.
  if (result.error == EILSEQ && conversion.replaced.count != 0) {
    const tolvane::Replacements& r = conversion.replaced;
    PyErr_SetString(PyExc_UnicodeError,
                    (py::str(path).cast<std::string>() + ": " + std::to_string(r.count) +
                     (modes.utf8_output() ? " bytes" : " characters") +
                     " not in CP932; the first in line " + std::to_string(r.line) +
                     " at byte offset " + std::to_string(r.offset) + "; the file is left as it was")
                        .c_str());
    throw py::error_already_set();
  }
  raise_os_error(result.error, path);
}

py::list reports(const Converter& self) {
  py::list list;
  // Casting copies each report, so the entries remain valid after the Converter is gone, and
  // changing the list does not affect it.
  for (const DefinitionReport& report : self.rules->reports()) list.append(report);
  return list;
}

}  // namespace

PYBIND11_MODULE(tolvane, m) {
  m.doc() =
      "Normalises Japanese text in Shift-JIS as the tolvane converter does: full-width\n"
      "letters and digits to ASCII, half-width katakana widened with their sound marks\n"
      "merged, definition-file rules, spacing and long-vowel repair.";

  // Registered without a constructor: Python code gets these objects only from Converter.reports.
  py::class_<DefinitionReport>(m, "DefinitionReport",
                               "A faulty line of a definition file, skipped when loading.")
      .def_property_readonly(
          "line", [](const DefinitionReport& r) { return r.line_number; },
          "The line's number, from 1.")
      .def_property_readonly(
          "text", [](const DefinitionReport& r) { return py::bytes(r.text); },
          "The line's bytes, without its line end.")
      .def_property_readonly(
          "message", [](const DefinitionReport& r) { return std::string(r.message_utf8); },
          "What is wrong with it, in Japanese.")
      .def("__repr__", [](const DefinitionReport& r) {
        // Python's own repr quotes both texts, so bytes that are not printable appear escaped, as
        // in text=b'\x82'.
        return "DefinitionReport(line=" + std::to_string(r.line_number) +
               ", text=" + py::repr(py::bytes(r.text)).cast<std::string>() +
               ", message=" + py::repr(py::str(r.message_utf8)).cast<std::string>() + ")";
      });

  // The methods release the GIL themselves rather than through a call guard, because reading their
  // arguments and raising errors need it. The default `eol` differs on purpose of the two forms:
  // "crlf" for convert, "keep" for normalize.
  py::class_<Converter>(m, "Converter",
                        "Rules of one definition file and the switches, read-only once made;\n"
                        "one Converter may be used from many threads at once.")
      .def(py::init(&from_definitions), py::arg("definitions") = py::none(), py::kw_only(),
           py::arg("infer") = true, py::arg("ascii_space") = true, py::arg("comma_space") = true,
           "Loads the definition file at the path `definitions` (str or os.PathLike), or\n"
           "no rules for None. infer=False is -d, ascii_space=False -a, comma_space=False -c.\n"
           "Faulty lines are kept in `reports`; a file that cannot be read raises OSError.")
      .def_static("from_bytes", &from_bytes, py::arg("data"), py::kw_only(),
                  py::arg("infer") = true, py::arg("ascii_space") = true,
                  py::arg("comma_space") = true,
                  "Makes a Converter from the contents of a definition file.")
      .def_property_readonly("reports", &reports,
                             "The faulty lines of the definition file, as DefinitionReport.")
      .def_property_readonly("infer",
                             [](const Converter& c) { return !c.options.opt_no_inference; })
      .def_property_readonly("ascii_space",
                             [](const Converter& c) { return !c.options.opt_no_ascii_space; })
      .def_property_readonly("comma_space",
                             [](const Converter& c) { return !c.options.opt_no_comma_space; })
      .def("convert", &convert, py::arg("data"), py::kw_only(), py::arg("eol") = "crlf",
           "Converts Shift-JIS bytes and returns Shift-JIS bytes: exactly what\n"
           "`tolvane --from=sjis --eol=EOL -` writes for them (eol \"crlf\", \"lf\" or\n"
           "\"keep\"; a Ctrl-Z ends the text). The GIL is released meanwhile.")
      .def("normalize", &normalize, py::arg("text"), py::kw_only(), py::arg("eol") = "keep",
           "Normalises a str by the same rules, as `tolvane --from=utf-8 --eol=EOL -`\n"
           "does its UTF-8 form; characters outside CP932 pass unchanged. The GIL is\n"
           "released meanwhile.")
      .def("convert_file", &convert_file, py::arg("path"), py::kw_only(),
           py::arg("from_") = "sjis", py::arg("to") = py::none(),
           "Rewrites the file in place as `tolvane --from=FROM_ [--to=TO] path` does, with\n"
           "the same safety and the same backup; returns whether the file changed.\n"
           "Errors raise OSError with the name; text that the output encoding cannot\n"
           "hold raises UnicodeError and leaves the file as it was.");
}
