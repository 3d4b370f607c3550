# Identifiers of the three build channels. The development and local values are
# derived from the production one; everything else reads them from here.
set(KESTRANE_PRODUCTION_BUNDLE_IDENTIFIER "com.kestrane.mac")
set(KESTRANE_DEVELOPMENT_BUNDLE_IDENTIFIER "${KESTRANE_PRODUCTION_BUNDLE_IDENTIFIER}.dev")
set(KESTRANE_LOCAL_BUNDLE_IDENTIFIER "${KESTRANE_PRODUCTION_BUNDLE_IDENTIFIER}.local")

# Chrome native-messaging hosts of the three channels. Chrome allows only lower
# case letters, digits, "_" and "." in a host name.
set(KESTRANE_PRODUCTION_NATIVE_HOST_NAME "com.kestrane.chrome_bridge")
set(KESTRANE_DEVELOPMENT_NATIVE_HOST_NAME "${KESTRANE_PRODUCTION_NATIVE_HOST_NAME}.dev")
set(KESTRANE_LOCAL_NATIVE_HOST_NAME "${KESTRANE_PRODUCTION_NATIVE_HOST_NAME}.local")

# The browser extensions that may call those hosts (Chrome's 32-letter "a".."p"
# identifiers) and their origins.
set(KESTRANE_CHROME_WEB_STORE_EXTENSION_ID "kbmcpeddekpgpkkbcioijkiehmhbkjaj")
set(KESTRANE_DEVELOPMENT_EXTENSION_ID "ggnfkcicflnnfonliihohfbdgbhjbedm")
set(KESTRANE_LOCAL_EXTENSION_ID "bbckjjdkmpopinocljebgnmeiikjlkgn")
set(KESTRANE_PRODUCTION_EXTENSION_ORIGIN "chrome-extension://${KESTRANE_CHROME_WEB_STORE_EXTENSION_ID}/")
set(KESTRANE_DEVELOPMENT_EXTENSION_ORIGIN "chrome-extension://${KESTRANE_DEVELOPMENT_EXTENSION_ID}/")
set(KESTRANE_LOCAL_EXTENSION_ORIGIN "chrome-extension://${KESTRANE_LOCAL_EXTENSION_ID}/")
# The older production origin still accepted: the development extension's.
set(KESTRANE_LEGACY_PRODUCTION_EXTENSION_ORIGIN "${KESTRANE_DEVELOPMENT_EXTENSION_ORIGIN}")

# The web host whose meetings the extension observes.
set(KESTRANE_MEET_WEB_HOST "meet.google.com")

# The telephony provider's SIP domain: an outbound call goes to
# sip:<SIP user>@<routing subdomain><this suffix>.
set(KESTRANE_TELNYX_SIP_DOMAIN_SUFFIX ".sip.telnyx.com")

if(KESTRANE_BUILD_CHANNEL STREQUAL "production")
  set(KESTRANE_BUNDLE_IDENTIFIER "${KESTRANE_PRODUCTION_BUNDLE_IDENTIFIER}")
elseif(KESTRANE_BUILD_CHANNEL STREQUAL "local")
  set(KESTRANE_BUNDLE_IDENTIFIER "${KESTRANE_LOCAL_BUNDLE_IDENTIFIER}")
else()
  set(KESTRANE_BUNDLE_IDENTIFIER "${KESTRANE_DEVELOPMENT_BUNDLE_IDENTIFIER}")
endif()

# The folder that plays the application bundle's role: executables in
# Contents/MacOS, the helper in Contents/Helpers, resources in Contents/Resources.
set(KESTRANE_APP_BUNDLE_DIR "${CMAKE_BINARY_DIR}/Kestrane.app")
set(KESTRANE_APP_EXECUTABLE_DIR "${KESTRANE_APP_BUNDLE_DIR}/Contents/MacOS")
set(KESTRANE_APP_HELPERS_DIR "${KESTRANE_APP_BUNDLE_DIR}/Contents/Helpers")
set(KESTRANE_APP_RESOURCES_DIR "${KESTRANE_APP_BUNDLE_DIR}/Contents/Resources")
set(KESTRANE_RESOURCE_BUNDLE_NAME "KestraneMac_KestraneMac.bundle")

# Keys of the application bundle's information.
set(KESTRANE_API_ENVIRONMENT "development" CACHE STRING "KestraneAPIEnvironment of the bundle")
set(KESTRANE_API_BASE_URL "" CACHE STRING "KestraneAPIBaseURL of the bundle")
set(KESTRANE_UPDATE_CHANNEL "" CACHE STRING "KestraneUpdateChannel of the bundle (dev, production; else off)")
# Host names of the service's web application whose https share links the
# application opens itself.
set(KESTRANE_WEB_APP_HOST "app.kestrane.com" CACHE STRING "KestraneWebAppHost of the bundle")
set(KESTRANE_WEB_APP_ALTERNATE_HOST "kestrane.com" CACHE STRING "KestraneWebAppAlternateHost of the bundle")

# Self-update. Both feeds live on one update host; KESTRANE_UPDATE_BASE_URL
# replaces it at run time (the run command points it at the local service).
set(KESTRANE_UPDATE_HOST "https://updates.kestrane.com" CACHE STRING "KestraneUpdateHost of the bundle")
# Updates are accepted only with an Ed25519 signature under this key (Base64
# of the raw 32-byte public key). A production build is given it; local and
# test builds make a key pair of their own, whose private half signs the local
# service's test updates and never enters a bundle.
set(KESTRANE_UPDATE_PUBLIC_ED_KEY "" CACHE STRING "KestraneUpdatePublicEDKey of a production bundle")
if(KESTRANE_BUILD_CHANNEL STREQUAL "production")
  set(KESTRANE_UPDATE_PUBLIC_ED_KEY_VALUE "${KESTRANE_UPDATE_PUBLIC_ED_KEY}")
else()
  find_program(KESTRANE_OPENSSL_PROGRAM openssl REQUIRED)
  set(KESTRANE_UPDATE_SIGNING_KEY_FILE "${CMAKE_BINARY_DIR}/update-signing/ed25519-private.pem")
  if(NOT EXISTS "${KESTRANE_UPDATE_SIGNING_KEY_FILE}")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/update-signing")
    execute_process(COMMAND "${KESTRANE_OPENSSL_PROGRAM}" genpkey -algorithm ed25519 -out "${KESTRANE_UPDATE_SIGNING_KEY_FILE}"
                    RESULT_VARIABLE key_result)
    if(NOT key_result EQUAL 0)
      message(FATAL_ERROR "Cannot make the update signing key")
    endif()
  endif()
  execute_process(COMMAND sh -c "\"$1\" pkey -in \"$2\" -pubout -outform DER | tail -c 32 | \"$1\" base64 -A"
                          sh "${KESTRANE_OPENSSL_PROGRAM}" "${KESTRANE_UPDATE_SIGNING_KEY_FILE}"
                  OUTPUT_VARIABLE KESTRANE_UPDATE_PUBLIC_ED_KEY_VALUE OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE public_key_result)
  if(NOT public_key_result EQUAL 0 OR KESTRANE_UPDATE_PUBLIC_ED_KEY_VALUE STREQUAL "")
    message(FATAL_ERROR "Cannot read the update signing key's public half")
  endif()
endif()
