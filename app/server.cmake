# verdalis-server: the backend binary. Included from app/CMakeLists.txt.
# How its operator's commands reach a data folder: the folder's lock or the running server.
add_library(verdalis_operator_command STATIC ${CMAKE_CURRENT_LIST_DIR}/operator_command.cpp)
target_include_directories(verdalis_operator_command PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(verdalis_operator_command PUBLIC verdalis_server_operator PRIVATE verdalis_local_server_files
  verdalis_warnings)

add_executable(verdalis-server ${CMAKE_CURRENT_LIST_DIR}/verdalis_server_main.cpp)
target_link_libraries(verdalis-server PRIVATE
  verdalis_server_net verdalis_server_storage verdalis_server_identity verdalis_server_database
  verdalis_server_documents verdalis_server_realtime verdalis_server_operator verdalis_protocol
  verdalis_local_server_files verdalis_operator_command
  verdalis_warnings)
find_package(CURL REQUIRED)
target_link_libraries(verdalis-server PRIVATE CURL::libcurl)
