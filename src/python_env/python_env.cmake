# The Python runtime for skills: a virtual environment made from the
# system's python3 under build/resources/python (bin/python3, bin/pip). It is
# made once; later builds find its bin/pip (written last) and skip the step.
find_program(LUMENDESK_SYSTEM_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT LUMENDESK_SYSTEM_PYTHON3)
  find_program(LUMENDESK_SYSTEM_PYTHON3 NAMES python3 REQUIRED)
endif()

set(LUMENDESK_PYTHON_ENV ${CMAKE_BINARY_DIR}/resources/python)
add_custom_command(
  OUTPUT ${LUMENDESK_PYTHON_ENV}/bin/pip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${LUMENDESK_PYTHON_ENV}
  COMMAND ${LUMENDESK_SYSTEM_PYTHON3} -m venv ${LUMENDESK_PYTHON_ENV}
  COMMENT "Making the Python environment for skills in resources/python"
  VERBATIM)
add_custom_target(lumendesk_python_venv ALL DEPENDS ${LUMENDESK_PYTHON_ENV}/bin/pip)
add_dependencies(lumendesk_resources lumendesk_python_venv)
