# Builds the web UI (ui/dist): installs the npm packages first when missing.
# -DUI_DIR=<ui folder> -DNPM=<npm program>
if(NOT EXISTS "${UI_DIR}/node_modules/.bin/vite")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()
execute_process(COMMAND "${NPM}" run build --silent WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The web UI failed to build")
endif()
